// The HEAD request of one link and the judgement of its answer.
//
// Both are pure: bytes and URLs in, text and verdicts out.  The answer is
// read the way HTTP is written today rather than by looking for substrings
// anywhere in the first block: the status line decides first, header names
// are matched at the start of their line in any letter case, and a relative
// Location is resolved against the URL that was asked for.
#include <cctype>
#include <charconv>

#include "checker/http/http.h"

namespace pagemind {

namespace {

// Controls, space, DEL and every byte with the top bit set; none of them may appear raw in the
// request line or in the Host header.
bool IsUnsafeByte(unsigned char c) { return c <= 0x20 || c >= 0x7f; }

// Writes c as %XY with uppercase hex digits; a space (0x20) becomes "%20".
void AppendPercent(std::string& out, unsigned char c) {
    static const char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 15];
}

// An ASCII comparison that ignores letter case; each char goes through unsigned char so that
// tolower never sees a negative value.
bool EqualsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Besides blanks and tabs at both ends, a trailing carriage return is dropped, so a value cut at
// '\n' from a CRLF line compares as its bare text.
std::string_view Trim(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
    return s;
}

// Encodes a code point as one to four UTF-8 bytes; 0xE9 is below 0x800 and gives 0xC3 0xA9.
// Callers keep cp within 1..0x10FFFF and outside the surrogates.
void AppendUtf8(std::string& out, unsigned long cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xc0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xe0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    } else {
        out += static_cast<char>(0xf0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3f));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3f));
        out += static_cast<char>(0x80 | (cp & 0x3f));
    }
}

// The header lines after the status line, one at a time.
struct HeaderLines {
    // The unread part of the block after the status line; the first empty line empties it, so
    // every later Next returns false.
    std::string_view rest;
    bool Next(std::string_view& name, std::string_view& value) {
        while (!rest.empty()) {
            std::size_t eol = rest.find('\n');
            std::string_view line = rest.substr(0, eol);
            rest = eol == std::string_view::npos ? std::string_view() : rest.substr(eol + 1);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            if (line.empty()) {
                rest = {};  // the end of the header block
                return false;
            }
            std::size_t colon = line.find(':');
            // A line with no colon, or with nothing before it, is skipped and does not end the
            // block. The name can still carry blanks, which the caller trims.
            if (colon == std::string_view::npos || colon == 0) continue;
            name = line.substr(0, colon);
            value = line.substr(colon + 1);
            return true;
        }
        return false;
    }
};

// "HTTP/1.1 404 Not Found": the three-digit code, or 0.
int ReadStatusLine(std::string_view& block) {
    while (!block.empty() && (block.front() == '\r' || block.front() == '\n')) block.remove_prefix(1);
    std::size_t eol = block.find('\n');
    std::string_view line = block.substr(0, eol);
    block = eol == std::string_view::npos ? std::string_view() : block.substr(eol + 1);
    // CR and LF before the status line were skipped, and block now starts at the first header
    // line. "HTTP/1.1 404 Not Found" gives 404, while "HTTP/1.1 2000" and "FTP 200" give 0.
    if (line.size() < 5 || !EqualsNoCase(line.substr(0, 5), "HTTP/")) return 0;
    std::size_t blank = line.find(' ');
    if (blank == std::string_view::npos) return 0;
    std::string_view code = line.substr(blank + 1);
    while (!code.empty() && code.front() == ' ') code.remove_prefix(1);
    if (code.size() < 3) return 0;
    for (int i = 0; i < 3; ++i)
        if (!std::isdigit(static_cast<unsigned char>(code[i]))) return 0;
    if (code.size() > 3 && code[3] != ' ' && code[3] != '\r') return 0;
    return (code[0] - '0') * 100 + (code[1] - '0') * 10 + (code[2] - '0');
}

// Removes "." and ".." segments from an absolute path.
std::string RemoveDotSegments(std::string_view path) {
    std::string out;
    std::size_t i = 0;
    // Each segment is taken with its leading '/', so the path must begin with '/'. "/a/b/../c/."
    // builds "/a", "/a/b", "/a", "/a/c" and then "/a/c/", because a final dot segment leaves a
    // trailing slash. ".." at the root removes nothing.
    while (i < path.size()) {
        std::size_t next = path.find('/', i + 1);
        std::string_view segment = path.substr(i, next == std::string_view::npos ? next : next - i);  // "/x"
        bool last = next == std::string_view::npos;
        if (segment == "/.") {
            if (last) out += '/';
        } else if (segment == "/..") {
            std::size_t cut = out.rfind('/');
            out.erase(cut == std::string::npos ? 0 : cut);
            if (last) out += '/';
        } else {
            out += segment;
        }
        if (last) break;
        i = next;
    }
    return out.empty() ? "/" : out;
}

// True only when a letter, then letters, digits, '+', '-' or '.', reach a ':'. So "mailto:x"
// qualifies, while "/a:b" and "a/b:c" do not.
bool HasScheme(std::string_view url) {
    if (url.empty() || !std::isalpha(static_cast<unsigned char>(url[0]))) return false;
    for (char c : url) {
        if (c == ':') return true;
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    }
    return false;
}

}  // namespace

CTarget GetTarget(std::string_view url) {
    CTarget target;
    target.secure = IsSecureScheme(GetURLPart(url, URLPARTS_SCHEME));
    // The port used when the host field names none: 443 when IsSecureScheme accepts the scheme,
    // else 80.
    const int defaultPort = target.secure ? 443 : 80;
    std::string host = GetURLPart(url, URLPARTS_HOST);
    for (char c : host)
        if (IsUnsafeByte(static_cast<unsigned char>(c))) target.valid = false;
    // The field is kept whole, port included, for the Host header. An unsafe byte only marks the
    // target invalid, and parsing goes on.
    target.hostField = host;
    std::size_t colon;
    // A bracketed host must hold at least one ':' and nothing but hex digits, ':' and '.', and
    // after ']' only the end or ":port" may follow. "[::1]:8080" gives host "::1" and port 8080.
    if (!host.empty() && host[0] == '[') {
        std::size_t close = host.find(']');
        target.host = host.substr(1, close == std::string::npos ? std::string::npos : close - 1);
        bool address = close != std::string::npos && target.host.find(':') != std::string::npos;
        for (char c : target.host)
            if (!std::isxdigit(static_cast<unsigned char>(c)) && c != ':' && c != '.') address = false;
        if (!address) {
            target.valid = false;
            target.port = defaultPort;
            return target;
        }
        colon = close + 1;
        if (colon < host.size() && host[colon] != ':') {
            target.valid = false;
            target.port = defaultPort;
            return target;
        }
        if (colon >= host.size()) colon = std::string::npos;
    } else {
        colon = host.find(':');
        target.host = host.substr(0, colon);
    }
    if (colon == std::string::npos) {
        target.port = defaultPort;
        return target;
    }
    // Digits are read up to the first non-digit, so "h:" and "h:x" give port 0 and "h:80x" gives
    // 80.
    int port = 0;
    for (std::size_t i = colon + 1; i < host.size() && std::isdigit(static_cast<unsigned char>(host[i]));
         ++i) {
        port = port * 10 + (host[i] - '0');
        if (port > 65535) {
            port = 65536;  // no such port: the connect fails rather than wrapping round
            break;
        }
    }
    target.port = port;
    return target;
}

std::string BuildHeadRequest(std::string_view url) {
    std::string path = GetURLPart(url, URLPARTS_PATH | URLPARTS_DELIMITERS);
    CTarget target = GetTarget(url);
    std::string request = "HEAD ";
    // Only unsafe bytes are escaped. '%' is left as it is, so a path that is already escaped is
    // not escaped twice.
    for (char c : path) {
        if (IsUnsafeByte(static_cast<unsigned char>(c)))
            AppendPercent(request, static_cast<unsigned char>(c));
        else
            request += c;
    }
    request += " HTTP/1.0\r\n";
    // No Host line is sent for an invalid target or an empty host field.
    if (target.valid && !target.hostField.empty()) request += "Host: " + target.hostField + "\r\n";
    request += "Accept: */*\r\nUser-Agent: Pagemind\r\n\r\n";
    return request;
}

std::string DecodeCharacterReferences(std::string_view url) {
    static const struct {
        std::string_view name;
        char c;
    } kNamed[] = {{"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"quot;", '"'}, {"apos;", '\''}};
    std::string out;
    out.reserve(url.size());
    // Named references need their ';' and match in exact case. Anything not decoded keeps its '&'
    // and scanning resumes at the next byte, so in "&&amp;" the first '&' stays and "&amp;"
    // becomes '&'.
    for (std::size_t i = 0; i < url.size();) {
        if (url[i] != '&') {
            out += url[i++];
            continue;
        }
        std::string_view rest = url.substr(i + 1);
        bool done = false;
        for (const auto& n : kNamed) {
            if (rest.substr(0, n.name.size()) == n.name) {
                out += n.c;
                i += 1 + n.name.size();
                done = true;
                break;
            }
        }
        // A numeric reference must be all digits up to the ';' and decode to 1..0x10FFFF outside
        // the surrogates; "&#65;" and "&#x41;" both give 'A'.
        if (!done && rest.size() > 1 && rest[0] == '#') {
            bool hex = rest[1] == 'x' || rest[1] == 'X';
            std::size_t start = hex ? 2 : 1;
            std::size_t semi = rest.find(';');
            unsigned long cp = 0;
            if (semi != std::string_view::npos && semi > start) {
                auto r = std::from_chars(rest.data() + start, rest.data() + semi, cp, hex ? 16 : 10);
                if (r.ec == std::errc() && r.ptr == rest.data() + semi && cp > 0 && cp <= 0x10ffff &&
                    !(cp >= 0xd800 && cp <= 0xdfff)) {
                    AppendUtf8(out, cp);
                    // Skips the '&', the semi bytes before ';' in rest, and the ';'; for "&#65;"
                    // semi is 3, so i advances by 5.
                    i += 1 + semi + 1;
                    done = true;
                }
            }
        }
        if (!done) out += url[i++];
    }
    return out;
}

// Returns the offset just after the blank line that ends the headers, accepting "\n\n" or
// "\n\r\n", or npos while the block is incomplete. For "HTTP/1.0 200 OK\r\n\r\n" the first '\n' is
// at 16, '\r' at 17 and '\n' at 18, so it returns 19.
std::size_t FindHeaderEnd(std::string_view bytes) {
    for (std::size_t i = bytes.find('\n'); i != std::string_view::npos; i = bytes.find('\n', i + 1)) {
        std::size_t j = i + 1;
        if (j < bytes.size() && bytes[j] == '\r') ++j;
        if (j < bytes.size() && bytes[j] == '\n') return j + 1;
    }
    return std::string_view::npos;
}

std::string ResolveLocation(std::string_view base, std::string_view location) {
    location = Trim(location);
    // A location with a scheme is used as it stands. Otherwise the base loses its fragment, and
    // its scheme is the text before its first ':', or "http" when it has none.
    if (HasScheme(location)) return std::string(location);
    std::size_t hash = base.find('#');
    if (hash != std::string_view::npos) base = base.substr(0, hash);
    std::size_t colon = base.find(':');
    std::string_view scheme = colon == std::string_view::npos ? "http" : base.substr(0, colon);
    if (location.substr(0, 2) == "//") return std::string(scheme) + ":" + std::string(location);

    // Base as scheme://authority plus path and query.
    std::string_view afterScheme = colon == std::string_view::npos ? base : base.substr(colon + 1);
    std::string prefix = std::string(scheme) + ":";
    std::string_view pathAndQuery = afterScheme;
    if (afterScheme.substr(0, 2) == "//") {
        std::size_t slash = afterScheme.find_first_of("/?", 2);
        prefix += std::string(afterScheme.substr(0, slash));
        pathAndQuery = slash == std::string_view::npos ? std::string_view() : afterScheme.substr(slash);
    }
    std::size_t q = pathAndQuery.find('?');
    std::string basePath(pathAndQuery.substr(0, q));
    if (basePath.empty() || basePath[0] != '/') basePath = "/" + basePath;

    // An empty location gives the base without its fragment. '?' replaces the base query, while
    // '#' keeps the base query and adds the fragment.
    if (location.empty()) return prefix + std::string(pathAndQuery.empty() ? "/" : pathAndQuery);
    if (location[0] == '#' || location[0] == '?') {
        std::string_view query = q == std::string_view::npos ? std::string_view() : pathAndQuery.substr(q);
        return prefix + basePath + std::string(location[0] == '#' ? query : std::string_view()) +
               std::string(location);
    }
    std::size_t lq = location.find_first_of("?#");
    std::string_view locPath = location.substr(0, lq);
    std::string_view locTail = lq == std::string_view::npos ? std::string_view() : location.substr(lq);
    std::string merged;
    if (locPath.substr(0, 1) == "/")
        merged = std::string(locPath);
    else
        merged = basePath.substr(0, basePath.rfind('/') + 1) + std::string(locPath);
    return prefix + RemoveDotSegments(merged) + std::string(locTail);
}

CAnswer ClassifyAnswer(std::string_view headerBlock, std::string_view askedUrl) {
    CAnswer answer;
    std::string_view rest = headerBlock;
    answer.status = ReadStatusLine(rest);

    std::string_view lastModified, location;
    bool hasDate = false, hasLocation = false;
    HeaderLines lines{rest};
    std::string_view name, value;
    // Only the first non-empty Last-Modified and Location count. Later duplicates are ignored.
    while (lines.Next(name, value)) {
        name = Trim(name);
        if (!hasDate && EqualsNoCase(name, "Last-Modified") && !Trim(value).empty()) {
            lastModified = value;
            hasDate = true;
        } else if (!hasLocation && EqualsNoCase(name, "Location") && !Trim(value).empty()) {
            location = Trim(value);
            hasLocation = true;
        }
    }

    const int s = answer.status;
    // Failure is decided before redirects and dates, so a 404 that carries a Location or a
    // Last-Modified is still Failed.
    if (s >= 400 && s <= 599) {
        answer.kind = AnswerKind::Failed;
        TextId specific = IDS_STATUS_BASE + s;
        // Uses the text for this exact status when LoadText has one, else the generic client text
        // for 4xx or server text for 5xx.
        answer.text = !LoadText(specific).empty() ? specific : s < 500 ? IDS_CLIENT_ERROR : IDS_SERVER_ERROR;
        return answer;
    }
    // Only these five codes move, and only with a non-empty Location. A 304, or a 301 without one,
    // falls through to the date.
    if ((s == 301 || s == 302 || s == 303 || s == 307 || s == 308) && hasLocation) {
        answer.kind = AnswerKind::Moved;
        answer.value = ResolveLocation(askedUrl, location);
        return answer;
    }
    if (hasDate) {
        // The page shows the value as received after the colon, which begins
        // with a blank; one is supplied when the server wrote none.
        std::string_view v = lastModified;
        while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r')) v.remove_suffix(1);
        answer.kind = AnswerKind::Dated;
        // v is never empty here, because the value was checked non-empty after trimming;
        // "Last-Modified:Wed" yields " Wed".
        answer.value = (v.front() == ' ' ? "" : " ") + std::string(v);
        return answer;
    }
    answer.kind = AnswerKind::Undated;
    return answer;
}

}  // namespace pagemind
