// Splitting URLs into the parts the retrieval needs.
#include <gtest/gtest.h>

#include "checker/http/http.h"

namespace pagemind {
namespace {

struct URLCase {
    const char* url;
    const char* scheme;  // GetURLPart with URLPARTS_SCHEME
    const char* host;    // with URLPARTS_HOST
    const char* path;    // with URLPARTS_PATH | URLPARTS_DELIMITERS
};

const URLCase kURLCases[] = {
    {"http://server/a/b.html#top", "http", "server", "/a/b.html"},
    {"HTTP://server:8080", "HTTP", "server:8080", "/"},
    {"http://server/", "http", "server", "/"},
    {"http://server", "http", "server", "/"},
    {"x.html", "", "", "x.html"},
    {"mailto:someone", "mailto", "", "someone"},
    {"http://h/a#b#c", "http", "h", "/a"},                  // the path ends before the first '#'
    {"http://h/p?q=1&r=/s#f", "http", "h", "/p?q=1&r=/s"},  // a query stays in the path
    {"", "", "", "/"},
    {"/abs/path", "", "", "/abs/path"},
    {"//host/x", "", "host", "/x"},
    {"a:b:c/d", "a", "", "c/d"},  // the last colon before the first '/' starts the rest
    {"#frag", "", "", "/"},
    {"http://h#x/y", "http", "h", "/"},
    {"news:comp.lang:c", "news", "", "c"},
    {"http:", "http", "", "/"},
    {"http://[::1]:8080/a", "http", "[::1]:8080", "/a"},  // the colons of an IPv6 host are not the scheme's
    {"https://[2001:db8::1]/x?y#z", "https", "[2001:db8::1]", "/x?y"},
    {"HTTPS://Server", "HTTPS", "Server", "/"},
    {"http://server?q=1/2", "http", "server", "/?q=1/2"},   // a query straight after the host
    {"http://u:p@server:81/a", "http", "server:81", "/a"},  // user-info is no part of the host
    {"http://u@server?x@y", "http", "server", "/?x@y"},     // an '@' in the query is not user-info
    {"http://server/a@b", "http", "server", "/a@b"},
};

TEST(GetURLPart, BuildsSchemeHostAndPath) {
    for (const URLCase& c : kURLCases) {
        EXPECT_EQ(GetURLPart(c.url, URLPARTS_SCHEME), c.scheme) << c.url;
        EXPECT_EQ(GetURLPart(c.url, URLPARTS_HOST), c.host) << c.url;
        EXPECT_EQ(GetURLPart(c.url, URLPARTS_PATH | URLPARTS_DELIMITERS), c.path) << c.url;
    }
}

TEST(GetURLPart, AddsDelimitersOnlyWhenAsked) {
    const char* url = "http://server:8080/a/b.html#top";
    EXPECT_EQ(GetURLPart(url, URLPARTS_SCHEME | URLPARTS_HOST | URLPARTS_PATH | URLPARTS_DELIMITERS),
              "http://server:8080/a/b.html");
    EXPECT_EQ(GetURLPart(url, URLPARTS_SCHEME | URLPARTS_HOST | URLPARTS_PATH), "httpserver:8080a/b.html");
    EXPECT_EQ(GetURLPart("http://server", URLPARTS_PATH), "/");
    EXPECT_EQ(GetURLPart(url, 0), "");
}

TEST(SplitURL, FindsTheFragmentBetweenTheFirstTwoHashes) {
    URLParts parts = SplitURL("http://h/p#one#two");
    ASSERT_TRUE(parts.fragment);
    EXPECT_EQ(*parts.fragment, "one");
    EXPECT_EQ(*parts.path, "p");
    EXPECT_FALSE(parts.relative);

    parts = SplitURL("http://h/");
    ASSERT_TRUE(parts.path);  // present, and empty
    EXPECT_EQ(*parts.path, "");
    EXPECT_FALSE(parts.fragment);
}

TEST(IsCheckableScheme, HttpAndHttpsInAnyCase) {
    for (const char* yes : {"http", "HTTP", "hTtP", "https", "HTTPS", "Https"})
        EXPECT_TRUE(IsCheckableScheme(yes)) << yes;
    for (const char* no : {"", "ftp", "mailto", "httpx", "shttp", "http ", "htt", "httpss"})
        EXPECT_FALSE(IsCheckableScheme(no)) << no;
    EXPECT_TRUE(IsSecureScheme("HtTpS"));
    EXPECT_FALSE(IsSecureScheme("http"));
}

TEST(LoadText, FindsEveryNumberedText) {
    EXPECT_EQ(LoadText(IDS_STATUS_BASE + 404), "Client error: 404. Not Found.");
    EXPECT_EQ(LoadText(IDS_STATUS_BASE + 400), "Client Error: 400. Bad Request.");
    EXPECT_EQ(LoadText(IDS_STATUS_BASE + 504), "Server Error: 504. Gateway Timeout.");
    EXPECT_EQ(LoadText(IDS_TIMED_OUT), "Retrieval timed out");
    EXPECT_EQ(LoadText(IDS_NO_URLS), "No URLs were detected");
    EXPECT_EQ(LoadText(IDS_STATUS_BASE + 200), "");
    EXPECT_EQ(LoadText(TEXT_OK), "");
}

}  // namespace
}  // namespace pagemind
