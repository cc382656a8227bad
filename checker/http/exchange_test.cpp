/*
 * Unit tests for the pure request and answer functions declared with the HTTP library: building
 * the HEAD request, splitting host and port, decoding character references, finding the end of the
 * header block, resolving Location and classifying an answer. Most tests walk a table of cases and
 * tag each failed expectation with the URL, location or a reason, so one run reports every failing
 * row rather than stopping at the first. No socket or event loop is involved.
 */
#include <gtest/gtest.h>

#include "checker/http/http.h"

namespace pagemind {
namespace {

// One BuildHeadRequest row: the URL, the exact first line the request must begin with, and the
// Host value expected after it.
struct RequestCase {
    const char* url;
    const char* requestLine;
    const char* host;  // the Host header's value, or null for none
};
// The rows with a blank, CR LF or UTF-8 bytes in the path expect them percent-encoded. The row
// with a blank in the host expects the path "/" but no Host line at all, since such a host is not
// valid.
const RequestCase kRequests[] = {
    {"http://server/", "HEAD / HTTP/1.0", "server"},
    {"http://server", "HEAD / HTTP/1.0", "server"},
    {"http://server:8080/a.html", "HEAD /a.html HTTP/1.0", "server:8080"},
    {"http://server/a/b.html#top", "HEAD /a/b.html HTTP/1.0", "server"},
    {"http://server/q?x=1&y=2", "HEAD /q?x=1&y=2 HTTP/1.0", "server"},
    // Nothing in the URL may change the shape of the request.
    {"http://server/a b", "HEAD /a%20b HTTP/1.0", "server"},
    {"http://server/a\r\nX-Evil: 1", "HEAD /a%0D%0AX-Evil:%201 HTTP/1.0", "server"},
    {"http://server/caf\xc3\xa9", "HEAD /caf%C3%A9 HTTP/1.0", "server"},
    {"http://ser ver/", "HEAD / HTTP/1.0", nullptr},
    // The authority ends at '/', '?' or '#'; user-info never reaches the request.
    {"http://server?q=1", "HEAD /?q=1 HTTP/1.0", "server"},
    {"http://server:81?q", "HEAD /?q HTTP/1.0", "server:81"},
    {"http://user:pw@server/p", "HEAD /p HTTP/1.0", "server"},
    {"http://user:pw@server:8080?a@b", "HEAD /?a@b HTTP/1.0", "server:8080"},
};

TEST(BuildHeadRequest, WritesOneSafeRequestLineAndTheHostHeader) {
    for (const RequestCase& c : kRequests) {
        std::string request = BuildHeadRequest(c.url);
        // The request is split at its first CR LF. The part before it must equal the request line
        // exactly, and the rest must be the Host line, when one is expected, then the fixed Accept
        // and User-Agent lines and the empty line that ends the block.
        EXPECT_EQ(request.substr(0, request.find("\r\n")), c.requestLine) << c.url;
        // A null host in the row means no Host line, so the expected text then starts straight
        // with Accept.
        std::string expectedHost = c.host ? std::string("Host: ") + c.host + "\r\n" : "";
        EXPECT_EQ(request.substr(request.find("\r\n") + 2),
                  expectedHost + "Accept: */*\r\nUser-Agent: Pagemind\r\n\r\n")
            << c.url;
    }
}

TEST(GetTarget, SplitsHostAndPort) {
    struct Case {
        const char* url;
        const char* host;
        int port;
        bool valid;
        // The default lets the plain http rows leave the flag out; the https rows give it as a
        // fifth value.
        bool secure = false;
    } cases[] = {
        {"http://server/", "server", 80, true},
        {"HTTP://server:8080", "server", 8080, true},
        {"http://10.0.0.1:81x/", "10.0.0.1", 81, true},
        {"http://server:/", "server", 0, true},
        {"http://server:99999999999/", "server", 65536, true},  // no wrap-round to a real port
        {"http://a\tb/", "a\tb", 80, false},
        {"https://server/", "server", 443, true, true},
        {"HTTPS://server:8443/x", "server", 8443, true, true},
        {"http://[::1]:8080/", "::1", 8080, true},
        {"https://[::1]/", "::1", 443, true, true},
        {"http://[2001:db8::a:1]", "2001:db8::a:1", 80, true},
        {"http://[::ffff:10.0.0.1]:81/", "::ffff:10.0.0.1", 81, true},
        {"http://[::1/", "::1", 80, false},                  // no closing bracket
        {"http://[::1]x/", "::1", 80, false},                // text after the bracket
        {"http://[server]/", "server", 80, false},           // brackets hold only an IPv6 address
        {"http://[::1%25lo]/", "::1%25lo", 80, false},       // zones are not taken
        {"http://user:pw@server/path", "server", 80, true},  // user-info is not the host
        {"http://a@b@server:81/", "server", 81, true},       // the last '@' ends it
        {"https://user@[::1]:8443/", "::1", 8443, true, true},
        {"http://server?q", "server", 80, true},  // '?' and '#' end the authority
        {"http://server:82?q", "server", 82, true},
        {"http://server#top", "server", 80, true},
    };
    // The rows cover several edge cases. "server:" gives port 0. A port too large for any real
    // port stops at 65536, which Connect rejects as outside 0 to 65535. A bracketed host that is
    // not a plain IPv6 address keeps its text but is marked invalid. User-info up to the last '@'
    // is dropped.
    for (const Case& c : cases) {
        CTarget t = GetTarget(c.url);
        EXPECT_EQ(t.host, c.host) << c.url;
        EXPECT_EQ(t.port, c.port) << c.url;
        EXPECT_EQ(t.valid, c.valid) << c.url;
        EXPECT_EQ(t.secure, c.secure) << c.url;
    }
    // The Host header keeps the brackets.
    EXPECT_EQ(GetTarget("http://[::1]:8080/").hostField, "[::1]:8080");
    // Comparing up to "\r\nAccept" checks the request line and the bracketed Host line together.
    std::string request = BuildHeadRequest("http://[::1]:8080/a");
    EXPECT_EQ(request.substr(0, request.find("\r\nAccept")), "HEAD /a HTTP/1.0\r\nHost: [::1]:8080");
}

TEST(DecodeCharacterReferences, DecodesWhatAnHrefMayHoldAndLeavesTheRest) {
    EXPECT_EQ(DecodeCharacterReferences("http://h/q?a=1&amp;b=2"), "http://h/q?a=1&b=2");
    EXPECT_EQ(DecodeCharacterReferences("http://h/&#38;&#x26;&lt;"), "http://h/&&<");
    EXPECT_EQ(DecodeCharacterReferences("http://h/&#233;"), "http://h/\xc3\xa9");
    // Text that only looks like a reference is kept as it stands: a lone '&', or "&amp" without
    // its ';'.
    EXPECT_EQ(DecodeCharacterReferences("http://h/?a&b&amp"), "http://h/?a&b&amp");
    // References that would give NUL, a UTF-16 surrogate, a value beyond Unicode, or no digits at
    // all are left as written.
    EXPECT_EQ(DecodeCharacterReferences("&#0;&#xD800;&#99999999;&#;"), "&#0;&#xD800;&#99999999;&#;");
}

TEST(FindHeaderEnd, FindsTheEmptyLine) {
    // 25 is the offset of "body": the status line with CR LF is 17 bytes, "A: b\r\n" adds 6 to
    // make 23, and the empty line adds 2.
    EXPECT_EQ(FindHeaderEnd("HTTP/1.0 200 OK\r\nA: b\r\n\r\nbody"), 25u);
    // With LF endings the same block is 16 + 5 + 1 = 22 bytes.
    EXPECT_EQ(FindHeaderEnd("HTTP/1.0 200 OK\nA: b\n\n"), 22u);
    // A block whose last header line ends but no empty line follows is still incomplete.
    EXPECT_EQ(FindHeaderEnd("HTTP/1.0 200 OK\r\nA: b\r\n"), std::string_view::npos);
    EXPECT_EQ(FindHeaderEnd(""), std::string_view::npos);
}

TEST(ResolveLocation, ReadsRelativeLocationsAgainstTheAskedURL) {
    struct Case {
        const char* base;
        const char* location;
        const char* expected;
    } cases[] = {
        {"http://h/a/b.html", "http://other/x", "http://other/x"},
        {"http://h/a/b.html", "//other/x", "http://other/x"},
        {"http://h/a/b.html", "/x", "http://h/x"},
        {"http://h/a/b.html", "c.html", "http://h/a/c.html"},
        {"http://h/a/b.html", "../c.html", "http://h/c.html"},
        {"http://h/a/b.html", "./", "http://h/a/"},
        {"http://h:81/a/b?q=1", "?r=2", "http://h:81/a/b?r=2"},
        {"http://h", "x", "http://h/x"},
        {"http://h/a/", "../../../x", "http://h/x"},
        {"http://h/a/b#f", " new.html ", "http://h/a/new.html"},
        {"https://h/a/b", "c", "https://h/a/c"},  // a relative move keeps https
        {"https://h/a/b", "//other/x", "https://other/x"},
        {"http://h/a", "https://h/a", "https://h/a"},
        {"http://[::1]:8080/a/b", "/c", "http://[::1]:8080/c"},
        {"https://[::1]/a/b", "c?d", "https://[::1]/a/c?d"},
    };
    // Among these rows, "../" segments above the root stop at the root. Blanks around the location
    // are dropped, as is the base's fragment. A relative location keeps the base's scheme and its
    // bracketed host.
    for (const Case& c : cases) EXPECT_EQ(ResolveLocation(c.base, c.location), c.expected) << c.location;
}

// `text` is the expected TextId. The 10404, 10500 and 10503 values are IDS_STATUS_BASE plus the
// status code.
struct AnswerCase {
    const char* head;
    AnswerKind kind;
    const char* value;  // date or location
    int text;
    const char* why;
};
const AnswerCase kAnswers[] = {
    {"HTTP/1.0 200 OK\r\nLast-Modified: Wed, 09 Aug 1995 07:49:37 GMT\r\n\r\n", AnswerKind::Dated,
     " Wed, 09 Aug 1995 07:49:37 GMT", 0, "dated"},
    {"HTTP/1.1 200 OK\r\nlast-modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\n", AnswerKind::Dated,
     " Tue, 15 Nov 1994 08:12:31 GMT", 0, "names in any case"},
    {"HTTP/1.1 200 OK\nLast-Modified:Tue, 15 Nov 1994 08:12:31 GMT\n\n", AnswerKind::Dated,
     " Tue, 15 Nov 1994 08:12:31 GMT", 0, "no blank after the colon, LF line ends"},
    {"HTTP/1.1 200 OK\r\nX-Last-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\n", AnswerKind::Undated, "", 0,
     "another header that merely ends in the name"},
    {"HTTP/1.0 200 OK\r\nServer: x\r\n\r\n", AnswerKind::Undated, "", 0, "no date"},
    {"HTTP/1.0 200 OK\r\nLast-Modified:   \r\n\r\n", AnswerKind::Undated, "", 0, "an empty date"},
    {"HTTP/1.0 302 Found\r\nLocation: http://server/new.html\r\n\r\n", AnswerKind::Moved,
     "http://server/new.html", 0, "302"},
    {"HTTP/1.1 301 Moved\r\nlocation: /new\r\nLast-Modified: Wed, 09 Aug 1995 07:49:37 GMT\r\n\r\n",
     AnswerKind::Moved, "http://h/new", 0, "a move wins over the redirect's own date"},
    {"HTTP/1.1 303 See Other\r\nLocation: n\r\n\r\n", AnswerKind::Moved, "http://h/d/n", 0, "303"},
    {"HTTP/1.1 307 Temporary Redirect\r\nLocation: /t\r\n\r\n", AnswerKind::Moved, "http://h/t", 0, "307"},
    {"HTTP/1.1 308 Permanent Redirect\r\nLocation: /p\r\n\r\n", AnswerKind::Moved, "http://h/p", 0, "308"},
    {"HTTP/1.1 301 Moved\r\n\r\n", AnswerKind::Undated, "", 0, "a move without a location"},
    {"HTTP/1.1 404 Not Found\r\nLast-Modified: Tue, 15 Nov 1994 08:12:31 GMT\r\n\r\n", AnswerKind::Failed, "",
     10404, "a dead link is never reported as modified"},
    {"HTTP/1.0 500 Oops\r\n\r\n", AnswerKind::Failed, "", 10500, "500"},
    {"HTTP/1.0 503 Busy\r\n\r\n", AnswerKind::Failed, "", 10503, "503"},
    {"HTTP/1.1 410 Gone\r\n\r\n", AnswerKind::Failed, "", IDS_CLIENT_ERROR,
     "a 4xx without a text of its own"},
    {"HTTP/1.1 599 Odd\r\n\r\n", AnswerKind::Failed, "", IDS_SERVER_ERROR, "a 5xx without a text of its own"},
    {"HTTP/1.0 200 OK\r\nServer: 404 \r\n\r\n", AnswerKind::Undated, "", 0, "a code elsewhere is no status"},
    {"garbage 404 \r\n\r\n", AnswerKind::Undated, "", 0, "no status line"},
    {"", AnswerKind::Undated, "", 0, "nothing"},
    {"HTTP/1.0 200 OK\r\nLast-Modified: Wed, 09 Aug 1995", AnswerKind::Dated, " Wed, 09 Aug 1995", 0,
     "cut short inside the date line"},
};

TEST(ClassifyAnswer, TellsDatedMovedDeadAndUndatedApart) {
    for (const AnswerCase& c : kAnswers) {
        CAnswer a = ClassifyAnswer(c.head, "http://h/d/x.html");
        EXPECT_EQ(a.kind, c.kind) << c.why;
        EXPECT_EQ(a.value, c.value) << c.why;
        EXPECT_EQ(a.text, c.text) << c.why;
        // Each Failed answer must name a text LoadText knows, so a dead link never shows an empty
        // message.
        if (a.kind == AnswerKind::Failed) {
            EXPECT_FALSE(LoadText(a.text).empty()) << c.why;
        }
    }
}

// Every prefix of one answer is fed, from the empty text to the whole, and only survival is
// checked. The answer is a 301 carrying both Location and Last-Modified.
TEST(ClassifyAnswer, SurvivesEveryPrefixOfAnAnswer) {
    std::string answer =
        "HTTP/1.1 301 Moved Permanently\r\nServer: t\r\nLocation: ../x?y#z\r\n"
        "Last-Modified: Wed, 09 Aug 1995 07:49:37 GMT\r\n\r\n";
    for (std::size_t n = 0; n <= answer.size(); ++n)
        (void)ClassifyAnswer(answer.substr(0, n), "http://h/a/b");
    EXPECT_EQ(ClassifyAnswer(answer, "http://h/a/b").value, "http://h/x?y#z");
}

}  // namespace
}  // namespace pagemind
