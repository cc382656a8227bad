#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/app/options.h"

namespace {

struct Scan {
    bool ok;
    quib::StartOptions options;
    std::string errors;
};

Scan scan(std::vector<std::string> words) {
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    char* buffer = nullptr;
    std::size_t size = 0;
    std::FILE* err = ::open_memstream(&buffer, &size);
    Scan s;
    s.ok = quib::scanOptions(int(words.size()), argv.data(), s.options, err);
    std::fclose(err);
    s.errors.assign(buffer, size);
    std::free(buffer);
    return s;
}

TEST(ScanOptions, SetsEachStartOption) {
    using quib::StartMode;
    struct Case {
        std::vector<std::string> words;
        int readAhead;
        bool directVideo;
        int separator;
        int rows;
        bool restricted;
        StartMode mode;
    };
    const Case cases[] = {
        {{"quib"}, 25, true, 0xB3, 0, false, StartMode::News},
        {{"quib", "-a10"}, 10, true, 0xB3, 0, false, StartMode::News},
        {{"quib", "-a", "10"}, 10, true, 0xB3, 0, false, StartMode::News},
        {{"quib", "-a", "x"}, 0, true, 0xB3, 0, false, StartMode::News},  // no digits: 0
        {{"quib", "-a", "-7z"}, -7, true, 0xB3, 0, false, StartMode::News},
        {{"quib", "-bs"}, 25, false, 0xB3, 0, true, StartMode::News},
        {{"quib", "-c", "|"}, 25, true, '|', 0, false, StartMode::News},
        {{"quib", "-c:x"}, 25, true, ':', 0, false, StartMode::News},
        {{"quib", "-c", ""}, 25, true, 0xB3, 0, false, StartMode::News},  // nothing to take
        {{"quib", "-h", "-10"}, 25, true, 0xB3, -10, false, StartMode::News},
        {{"quib", "-m", "-f"}, 25, true, 0xB3, 0, false, StartMode::Folders},
        {{"quib", "-f", "-m"}, 25, true, 0xB3, 0, false, StartMode::Inbox},
        {{"quib", "-fmr"}, 25, true, 0xB3, 0, false, StartMode::Replies},
        {{"quib", "--", "-m"}, 25, true, 0xB3, 0, false, StartMode::News},
        {{"quib", "-", "-m"}, 25, true, 0xB3, 0, false, StartMode::News},
        {{"quib", "word", "-m"}, 25, true, 0xB3, 0, false, StartMode::News},
        {{"quib", "-sa", "-b", "-m"}, 0, true, 0xB3, 0, true, StartMode::Inbox},  // "-b" is -a's argument
        {{"quib", "-a", "--"}, 0, true, 0xB3, 0, false, StartMode::News},
    };
    for (const Case& c : cases) {
        std::string shown;
        for (const std::string& w : c.words) shown += w + " ";
        Scan s = scan(c.words);
        ASSERT_TRUE(s.ok) << shown << s.errors;
        EXPECT_EQ(s.errors, "") << shown;
        EXPECT_EQ(s.options.readAhead, c.readAhead) << shown;
        EXPECT_EQ(s.options.directVideo, c.directVideo) << shown;
        EXPECT_EQ(s.options.columnSeparator, c.separator) << shown;
        EXPECT_EQ(s.options.screenRows, c.rows) << shown;
        EXPECT_EQ(s.options.restricted, c.restricted) << shown;
        EXPECT_EQ(s.options.startMode, c.mode) << shown;
    }
}

// The separator is a byte of the display code page; a character typed in
// a UTF-8 terminal is that character, found in the code page the charset
// setting chose.  A byte that does not begin a UTF-8 character is taken as
// the code page's own byte.
TEST(ScanOptions, TheSeparatorIsTheFirstCharacterOfTheArgument) {
    using quib::CodePage;
    struct Case {
        std::string argument;
        CodePage page;
        int separator;
    };
    const Case cases[] = {
        {"|", CodePage::Cp437, '|'},
        {"\xe2\x94\x82", CodePage::Cp437, 0xB3},      // U+2502, the single vertical line
        {"\xe2\x94\x82x", CodePage::Cp850, 0xB3},     // only the first character counts
        {"\xc2\xa6", CodePage::Cp850, 0xDD},          // the broken bar of code page 850 ...
        {"\xc2\xa6", CodePage::Cp437, 0xB3},          // ... which 437 lacks: the default stays
        {"\xe2\x95\x91", CodePage::Cp862, 0xBA},      // U+2551, the double vertical line
        {"\xba", CodePage::Cp437, 0xBA},              // a code page byte as such
        {"\xe2\x94", CodePage::Cp437, 0xE2},          // a cut sequence: its first byte
        {"\xf0\x9f\x98\x80", CodePage::Cp437, 0xB3},  // not in any code page
    };
    for (const Case& c : cases) {
        Scan s = scan({"quib", "-c", c.argument});
        ASSERT_TRUE(s.ok) << c.argument;
        quib::resolveColumnSeparator(s.options, c.page);
        EXPECT_EQ(s.options.columnSeparator, c.separator) << c.argument;
    }
}

TEST(ScanOptions, ReportsBadOptionsWithTheProgramsFirstWord) {
    struct Case {
        std::vector<std::string> words;
        const char* errors;
    };
    const Case cases[] = {
        {{"quib", "-x"}, "quib: illegal option -- x\n"},
        {{"./bin/quib", "-bx"}, "./bin/quib: illegal option -- x\n"},
        {{"quib", "-:"}, "quib: illegal option -- :\n"},  // ':' is never an option letter
        {{"quib", "-a"}, "quib: option requires an argument -- a\n"},
        {{"quib", "-m", "-h"}, "quib: option requires an argument -- h\n"},
        {{"quib", "-\xE9"}, "quib: illegal option -- \xE9\n"},
    };
    for (const Case& c : cases) {
        Scan s = scan(c.words);
        EXPECT_FALSE(s.ok) << c.errors;
        EXPECT_EQ(s.errors, c.errors);
    }
}

TEST(Getopt, KeepsScanningAfterAnUnknownLetter) {
    // The scanner itself goes on; only quib's main flow stops at '?'.
    std::string w0 = "p", w1 = "-xb", w2 = "-c", w3 = "v", w4 = "rest";
    char* argv[] = {w0.data(), w1.data(), w2.data(), w3.data(), w4.data(), nullptr};
    quib::getopt g;
    g.printErrors = false;
    EXPECT_EQ(g.next(5, argv, "bc:"), '?');
    EXPECT_EQ(g.next(5, argv, "bc:"), 'b');
    EXPECT_EQ(g.next(5, argv, "bc:"), 'c');
    EXPECT_STREQ(g.argument, "v");
    EXPECT_EQ(g.next(5, argv, "bc:"), quib::getopt::kEnd);
    EXPECT_EQ(g.index, 4);  // the first word that is not an option
}

TEST(RootWindowRows, TopOrBottomRowsOrTheWholeScreen) {
    struct Case {
        int requested, rows, first, last;
    };
    const Case cases[] = {
        {10, 25, 0, 9},   {-10, 25, 15, 24}, {25, 25, 0, 24},  {0, 25, 0, 24},
        {-25, 25, 0, 24}, {24, 25, 0, 23},   {-24, 25, 1, 24}, {-2147483647, 25, 0, 24},
    };
    for (const Case& c : cases) {
        quib::RowRange r = quib::rootWindowRows(c.requested, c.rows);
        EXPECT_EQ(r.first, c.first) << c.requested;
        EXPECT_EQ(r.last, c.last) << c.requested;
    }
}

}  // namespace
