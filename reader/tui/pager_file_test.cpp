/*
 * Tests PagerFile on small files written to /tmp. It covers CR/LF lines, tab and control-character
 * handling, sideways scrolling, movement at the file's edges, empty and unopenable paths, and
 * overlong lines. A seeded random test checks backward movement against known line starts. Each
 * test writes its text through TempFile, opens it and reads pages through page(), which wraps
 * readPage with a default width of 40.
 */
#include "reader/tui/pager_file.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quib {
namespace {

class TempFile {
  public:
    // mkstemp replaces the trailing XXXXXX to make a unique name. The content goes out through
    // write() so its bytes, CRs included, reach the file as given.
    explicit TempFile(const std::string& content) {
        char name[] = "/tmp/pager_file_testXXXXXX";
        int fd = ::mkstemp(name);
        EXPECT_GE(fd, 0);
        path_ = name;
        EXPECT_EQ(::write(fd, content.data(), content.size()), ssize_t(content.size()));
        ::close(fd);
    }
    ~TempFile() { ::unlink(path_.c_str()); }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

// "line N\n" for N from 1 up. For 100 lines that is 9 * 7 + 90 * 8 + 9 = 792 bytes.
std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// A fresh vector each call, so a whole page compares against an expected vector. Rows past the end
// of the file come back as empty strings.
std::vector<std::string> page(PagerFile& file, int rows, int width = 40) {
    std::vector<std::string> out;
    file.readPage(rows, width, out);
    return out;
}

TEST(PagerFile, ShowsCrLfAndLfFilesAlike) {
    TempFile crlf("one\r\ntwo\r\n\r\nfour\r\n");
    TempFile lf("one\ntwo\n\nfour\n");
    PagerFile a, b;
    ASSERT_TRUE(a.open(crlf.path()));
    ASSERT_TRUE(b.open(lf.path()));
    // Five rows for four lines: the fifth shows that a page past the end is padded with empty
    // rows.
    std::vector<std::string> expected = {"one", "two", "", "four", ""};
    EXPECT_EQ(page(a, 5), expected);
    EXPECT_EQ(page(b, 5), expected);
}

TEST(PagerFile, ExpandsTabsAndDropsControlCharacters) {
    struct Case {
        const char* why;
        std::string line;
        int width;
        std::string shown;
    };
    // Traces: in "12345678\tx" the tab starts at column 8, already a stop, so it runs on to 16. In
    // "a\tb" at width 5 the tab stops at the width and b is never reached.
    const Case cases[] = {
        {"letter, tab, letter: second letter in column 8", "a\tb\n", 40, "a       b"},
        {"tab at a stop moves a whole stop", "12345678\tx\n", 40, "12345678        x"},
        {"tab never runs past the width", "a\tb\n", 5, "a    "},
        {"control characters take no room",
         "a\x01\x1b"
         "b\rc\n",
         40, "abc"},
        {"high bytes shown as they are", "\xb3\xc4\xda\n", 40, "\xb3\xc4\xda"},
        {"cut at the width", "abcdefghij\n", 4, "abcd"},
    };
    for (const Case& c : cases) {
        TempFile t(c.line);
        PagerFile f;
        ASSERT_TRUE(f.open(t.path()));
        EXPECT_EQ(page(f, 1, c.width)[0], c.shown) << c.why;
    }
}

TEST(PagerFile, ScrollsSidewaysByEight) {
    TempFile t("abcdefghijklmnop\n\tx\n");
    PagerFile f;
    ASSERT_TRUE(f.open(t.path()));
    EXPECT_FALSE(f.left());  // nothing hidden: no move
    // Hiding 8 columns: in "\tx" the tab alone covers columns 0-7 while skipping, so "x" starts
    // the row.
    f.right();
    EXPECT_EQ(page(f, 2), (std::vector<std::string>{"ijklmnop", "x"}));
    EXPECT_TRUE(f.left());
    EXPECT_EQ(page(f, 2), (std::vector<std::string>{"abcdefghijklmnop", "        x"}));
}

TEST(PagerFile, EndShowsTheLastPageAndUpGoesBackALine) {
    TempFile t(numberedLines(100));
    PagerFile f;
    ASSERT_TRUE(f.open(t.path()));
    f.end(20);
    std::vector<std::string> rows = page(f, 20);
    EXPECT_EQ(rows.front(), "line 81");
    EXPECT_EQ(rows.back(), "line 100");
    EXPECT_EQ(f.bottom(), f.size());
    f.back(1);
    rows = page(f, 20);
    EXPECT_EQ(rows.front(), "line 80");
    EXPECT_EQ(rows.back(), "line 99");
}

TEST(PagerFile, EndWorksWithoutAFinalLineFeed) {
    TempFile t("a\nb\nc");
    PagerFile f;
    ASSERT_TRUE(f.open(t.path()));
    // With "a\nb\nc" (size 5), back starts at byte 3, an LF, as the first found. The LF at byte 1
    // is the second, so top becomes 2, the start of "b".
    f.end(2);
    EXPECT_EQ(page(f, 2), (std::vector<std::string>{"b", "c"}));
}

TEST(PagerFile, DownOnTheLastPageScrollsToABlankWindow) {
    TempFile t(numberedLines(3));
    PagerFile f;
    ASSERT_TRUE(f.open(t.path()));
    f.forward(1);
    EXPECT_EQ(page(f, 3), (std::vector<std::string>{"line 2", "line 3", ""}));
    f.forward(1);
    f.forward(1);
    EXPECT_EQ(page(f, 3), (std::vector<std::string>{"", "", ""}));
    // readLine finds nothing at the end, so top stays at size.
    f.forward(1);  // at the end: stays
    EXPECT_EQ(f.top(), f.size());
}

TEST(PagerFile, UpOnTheSecondLineAfterAnEmptyFirstLine) {
    TempFile t("\nsecond\nthird\n");
    PagerFile f;
    ASSERT_TRUE(f.open(t.path()));
    f.forward(1);
    EXPECT_EQ(page(f, 1)[0], "second");
    // forward left top at 1; back starts at byte -1, scans nothing and falls back to 0.
    f.back(1);
    EXPECT_EQ(f.top(), 0);
    EXPECT_EQ(page(f, 2), (std::vector<std::string>{"", "second"}));
}

TEST(PagerFile, EmptyFileShowsNothing) {
    TempFile t("");
    PagerFile f;
    ASSERT_TRUE(f.open(t.path()));
    EXPECT_EQ(f.size(), 0);
    EXPECT_EQ(page(f, 2), (std::vector<std::string>{"", ""}));
    // With size 0, end sets top to 0 and back returns at once; forward reads no line.
    f.end(2);
    f.back(3);
    f.forward(3);
    EXPECT_EQ(f.top(), 0);
}

TEST(PagerFile, MissingFileOrDirectoryDoesNotOpen) {
    PagerFile f;
    EXPECT_FALSE(f.open("/nonexistent/quib.hlp"));
    // A directory opens for reading but fstat shows it is no regular file, so open refuses it.
    EXPECT_FALSE(f.open("/tmp"));
    EXPECT_FALSE(f.isOpen());
}

TEST(PagerFile, ShowsTheFirstChunkOfAnOverlongLine) {
    std::string text = std::string(5000, 'x') + "\nnext\n";
    TempFile t(text);
    PagerFile f;
    ASSERT_TRUE(f.open(t.path()));
    // Only the first 4095 bytes of the long line are kept and the rest is skipped up to its LF, so
    // the next row still starts at "next".
    std::vector<std::string> rows = page(f, 2, 10);
    EXPECT_EQ(rows[0], std::string(10, 'x'));
    EXPECT_EQ(rows[1], "next");
    f.forward(1);
    EXPECT_EQ(page(f, 1, 10)[0], "next");
}

// Going back must agree with a plain scan for line starts, also when the
// lines span several 4096-byte blocks.
TEST(PagerFile, GoingBackAgreesWithAPlainScan) {
    // The fixed seed makes the same file on every run. About a third of the lines are up to 8999
    // bytes, so line starts fall across several 4096-byte blocks.
    std::mt19937 rng(7);
    std::string text;
    std::vector<std::int64_t> starts = {0};
    for (int i = 0; i < 300; ++i) {
        int len = int(rng() % 3 == 0 ? rng() % 9000 : rng() % 40);
        text.append(std::size_t(len), 'a' + char(i % 26));
        text += '\n';
        starts.push_back(std::int64_t(text.size()));
    }
    starts.pop_back();  // the offset after the final LF starts no line
    TempFile t(text);
    PagerFile f;
    ASSERT_TRUE(f.open(t.path()));
    // Each trial goes home and moves forward to a known line start, checking top on the way. Going
    // back n lines must land n starts earlier, or at 0 when n is more than the line number.
    for (int trial = 0; trial < 200; ++trial) {
        std::size_t from = rng() % starts.size();
        std::int64_t n = std::int64_t(rng() % 30) + 1;
        f.home();
        f.forward(std::int64_t(from));
        ASSERT_EQ(f.top(), starts[from]);
        f.back(n);
        std::int64_t expected = n > std::int64_t(from) ? 0 : starts[from - std::size_t(n)];
        EXPECT_EQ(f.top(), expected) << "from line " << from << " back " << n;
    }
}

}  // namespace
}  // namespace quib
