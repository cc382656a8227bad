/*
 * Tests Pager drawing and keys on a TestScreen, and the help lookup in findHelpFile and showHelp.
 * HelpPager places a 78 by 20 pager on an 80 by 22 screen, as showHelp would. Pager tests call
 * show and draw themselves, then send keys through handleKey, which redraws. The ShowHelp tests
 * run the real key loop with queued keys and look at the screen as each key is read.
 */
#include "reader/tui/pager.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "reader/tui/test_screen.h"

namespace quib {
namespace {

class TempDir {
  public:
    // mkdtemp fills in the trailing XXXXXX and creates the directory.
    TempDir() {
        char name[] = "/tmp/pager_testXXXXXX";
        path_ = ::mkdtemp(name);
    }
    ~TempDir() {
        // Removes the directory and everything written into it; the path is single-quoted for the
        // shell.
        std::string cmd = "rm -rf '" + path_ + "'";
        (void)std::system(cmd.c_str());
    }
    // Binary mode keeps every byte, CRs included, and the full path is returned for openFile.
    std::string write(const std::string& name, const std::string& content) const {
        std::string path = path_ + "/" + name;
        std::ofstream(path, std::ios::binary) << content;
        return path;
    }
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

// A pager as the help viewer makes it, on a screen that leaves it 20 rows.
struct HelpPager {
    // An 80 by 22 screen less one cell on each side gives 78 by 20, the size showHelp's
    // parent.width() - 2 and height() - 2 would give.
    HelpPager() : t(80, 22), pager(t.root, 1, 1, 78, 20) {}
    // The first 10 columns of pager row r, which sits on terminal row 1 + r.
    std::string row(int r) const { return t.term.rowText(1 + r, 1, 10); }
    // Four columns near the right end of the bottom frame row, where the percentage is shown.
    std::string indicator() const { return t.term.rowText(21, 75, 4); }
    TestScreen t;
    Pager pager;
};

TEST(Pager, EndShowsTheLastPageAndUpOneLineBack) {
    TempDir dir;
    HelpPager h;
    ASSERT_TRUE(h.pager.openFile(dir.write("f", numberedLines(100))));
    h.pager.show();
    h.pager.draw();
    EXPECT_EQ(h.row(0), "line 1    ");
    EXPECT_EQ(h.indicator(), " 19%");  // 20 lines end at byte 151 of 792: 152 * 100 / 792
    (void)h.pager.handleKey(KeyCode::End);
    EXPECT_EQ(h.row(0), "line 81   ");
    EXPECT_EQ(h.row(19), "line 100  ");
    // At the end, bottom is 792, clamped to 791 in draw: (791 + 1) * 100 / 792 = 100.
    EXPECT_EQ(h.indicator(), "100%");
    (void)h.pager.handleKey(KeyCode::Up);
    EXPECT_EQ(h.row(0), "line 80   ");
    EXPECT_EQ(h.row(19), "line 99   ");
    (void)h.pager.handleKey(KeyCode::Home);
    EXPECT_EQ(h.row(0), "line 1    ");
}

TEST(Pager, PagesByTheWindowHeightAndScrollsPastTheEnd) {
    TempDir dir;
    HelpPager h;
    ASSERT_TRUE(h.pager.openFile(dir.write("f", numberedLines(30))));
    h.pager.show();
    h.pager.draw();
    for (KeyCode k : {KeyCode::PgDn, KeyCode::Space, KeyCode::Enter, KeyCode::CtrlV}) {
        (void)h.pager.handleKey(KeyCode::Home);
        (void)h.pager.handleKey(k);
        EXPECT_EQ(h.row(0), "line 21   ") << keyValue(k);
    }
    (void)h.pager.handleKey(KeyCode::CtrlY);
    EXPECT_EQ(h.row(0), "line 1    ");
    (void)h.pager.handleKey(KeyCode::End);
    for (int i = 0; i < 20; ++i) (void)h.pager.handleKey(KeyCode::Down);
    for (int r = 0; r < 20; ++r) EXPECT_EQ(h.row(r), std::string(10, ' ')) << r;
}

TEST(Pager, ShowsTabsAndCrLfLinesCleanly) {
    TempDir dir;
    HelpPager h;
    ASSERT_TRUE(h.pager.openFile(dir.write("f", "a\tb\r\nplain\r\n")));
    h.pager.show();
    h.pager.draw();
    // The CR is dropped, so it is neither shown nor given any room. The tab fills to column 8.
    EXPECT_EQ(h.t.term.rowText(1, 1, 12), "a       b   ");
    EXPECT_EQ(h.t.term.rowText(2, 1, 12), "plain       ");
    (void)h.pager.handleKey(KeyCode::Right);
    // The tab covers the 8 hidden columns, so "b" starts the row.
    EXPECT_EQ(h.t.term.rowText(1, 1, 4), "b   ");
    EXPECT_EQ(h.pager.handleKey(KeyCode::Left), std::nullopt);
    EXPECT_EQ(h.pager.handleKey(KeyCode::Left), std::nullopt);  // at sideways 0: nothing
    EXPECT_EQ(h.t.term.rowText(1, 1, 4), "a   ");
    // 'q' is not bound, so it comes back to the caller.
    EXPECT_EQ(h.pager.handleKey(KeyCode('q')), KeyCode('q'));
}

TEST(Pager, ASmallFileShownWholeReadsOneHundredPercent) {
    TempDir dir;
    HelpPager h;
    ASSERT_TRUE(h.pager.openFile(dir.write("f", "a\nb\n")));
    h.pager.show();
    h.pager.draw();
    EXPECT_EQ(h.indicator(), "100%");  // not (4 + 1) * 100 / 4
}

TEST(Pager, EmptyFileShowsAnEmptyWindowWithoutPercentage) {
    TempDir dir;
    HelpPager h;
    ASSERT_TRUE(h.pager.openFile(dir.write("f", "")));
    h.pager.show();
    h.pager.draw();
    // For an empty file draw sets position 0, and the indicator stays blank.
    EXPECT_EQ(h.indicator(), "    ");
    EXPECT_EQ(h.row(0), std::string(10, ' '));
}

TEST(ShowHelp, LooksInTheNewsDirectoryFirstThenTheDataDirectory) {
    TempDir news, data;
    data.write("quib.hlp", "installed help\n");
    data.write("mail.hlp", "installed mail help\n");
    news.write("mail.hlp", "local mail help\n");
    // mail.hlp is in both directories, and the news directory wins.
    EXPECT_EQ(findHelpFile("mail.hlp", news.path(), data.path()), news.path() + "/mail.hlp");
    EXPECT_EQ(findHelpFile("quib.hlp", news.path(), data.path()), data.path() + "/quib.hlp");
    EXPECT_EQ(findHelpFile("quib.hlp", "", data.path()), data.path() + "/quib.hlp");
    EXPECT_EQ(findHelpFile("other.hlp", news.path(), data.path()), "");

    TestScreen t;
    std::string firstRow, corner;
    // Runs each time a key is read. The last snapshot is taken as Esc is read, after Down has
    // moved the one-line file off the window.
    t.term.onRead([&] {
        firstRow = t.term.rowText(1, 1, 15);
        corner = t.term.rowText(0, 0, 2);
    });
    t.term.queueKeys({KeyCode::Down, KeyCode::Esc});
    showHelp(t.root, "mail.hlp", news.path(), data.path());
    EXPECT_EQ(firstRow, std::string(15, ' '));  // after Down, the one line scrolled away
    EXPECT_EQ(corner, "\xda\xc4");              // the frame lies on the edge of the screen
    // No pending keys shows that both Down and Esc were read.
    EXPECT_EQ(t.term.pendingKeys(), 0u);
}

TEST(ShowHelp, AMissingFileShowsNothingAndReadsNoKey) {
    TempDir news, data;
    TestScreen t;
    t.fillPattern();
    std::string before = t.snapshot();
    t.term.queueKeys({KeyCode::Esc});
    showHelp(t.root, "mail.hlp", news.path(), data.path());
    EXPECT_EQ(t.snapshot(), before);
    // The Esc still waiting shows that no key loop ran.
    EXPECT_EQ(t.term.pendingKeys(), 1u);
}

TEST(ShowHelp, TheShippedHelpFilesFitTheScreen) {
    for (const char* name : {"quib.hlp", "mail.hlp"}) {
        // Width 78 and no tabs keep each line within the 78-column pager showHelp makes on an
        // 80-column screen.
        std::string path = findHelpFile(name, "", std::string(TEST_SOURCE_DIR) + "/data");
        ASSERT_FALSE(path.empty()) << name;
        std::ifstream in(path);
        std::string line;
        int lines = 0;
        while (std::getline(in, line)) {
            ++lines;
            EXPECT_LE(line.size(), 78u) << name << " line " << lines;
            EXPECT_EQ(line.find('\t'), std::string::npos) << name << " line " << lines;
        }
        EXPECT_GT(lines, 50) << name;
    }
}

}  // namespace
}  // namespace quib
