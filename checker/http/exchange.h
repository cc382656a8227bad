// checker/http/exchange.h: the HEAD exchange of one link, included by http.h.
//
// The request is built from the URL and the answer judged from its header
// block by pure functions; moving the bytes is the socket's job
// (CStreamSocket, driven by the CEventLoop).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "checker/http/event_loop.h"
#include "checker/http/stream_socket.h"

namespace pagemind {

// Texts of our own beside the numbered ones every run has had.
constexpr int IDS_TOO_MANY_MOVES = 59151;  // a chain of moves longer than kMaxMovesInARow
constexpr int IDS_CLIENT_ERROR = 59152;    // a 4xx status without a text of its own
constexpr int IDS_SERVER_ERROR = 59153;    // a 5xx status without a text of its own

// Where to connect for a URL: the host part before its first ':', and the
// decimal port after it (non-digits end the number, no digits give 0), or
// 80 (443 for https).  A numeric IPv6 host is written in brackets,
// "[::1]:8080"; `host` is then the address without them.  `valid` is false
// when the host holds a blank, a control character or a byte above 127, or
// a bracket that does not enclose an IPv6 address: such a host never
// reaches a request.
struct CTarget {
    std::string host;       // name or numeric address, without the port or brackets
    std::string hostField;  // host and port as written, for the Host header
    int port = 80;
    bool secure = false;  // https: TLS to the host
    bool valid = true;
};
CTarget GetTarget(std::string_view url);

// "HEAD <path> HTTP/1.0" with the Host, Accept and User-Agent headers.  The
// path is GetURLPart(url, URLPARTS_PATH | URLPARTS_DELIMITERS) with blanks,
// control characters and bytes above 127 percent-encoded, so nothing in the
// URL can change the shape of the request.
std::string BuildHeadRequest(std::string_view url);

// Character references as an HREF may hold them (&amp; &lt; &gt; &quot;
// &apos; and &#NN; / &#xHH;) turned into their characters; anything else is
// left as it stands.  Used on a URL before it is asked for.
std::string DecodeCharacterReferences(std::string_view url);

// The answer's header block is read up to its empty line, at most this much.
constexpr std::size_t kMaxHeaderBlock = 64 * 1024;

// The offset just past the empty line that ends the header block, or npos
// while it has not arrived.  Lines may end in CR LF or LF.
std::size_t FindHeaderEnd(std::string_view bytes);

// `location` read against `base` as a browser would: an absolute URL stays,
// "//host/p", "/p", "p", "?q" and "../p" are resolved, dot segments removed.
std::string ResolveLocation(std::string_view base, std::string_view location);

enum class AnswerKind {
    Dated,    // value: the Last-Modified value, beginning with one blank
    Moved,    // value: the new location, absolute
    Failed,   // text: the status text to show
    Undated,  // no usable date, move or error status
};

struct CAnswer {
    AnswerKind kind = AnswerKind::Undated;
    int status = 0;  // from the status line; 0 when there is none
    std::string value;
    int text = 0;  // a TextId for Failed
};

// Judges a header block (complete or cut short) as HTTP is written today:
// the status comes from the status line; a 4xx or 5xx status is a failure
// even with a Last-Modified line; 301, 302, 303, 307 and 308 with a Location
// are moves, resolved against `askedUrl`; then a Last-Modified line (header
// names match in any letter case) gives the date; else the date is unknown.
CAnswer ClassifyAnswer(std::string_view headerBlock, std::string_view askedUrl);

}  // namespace pagemind
