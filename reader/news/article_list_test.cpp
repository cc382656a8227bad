// The article list and the view keys, run from the newsgroup list on a
// headless 80x25 screen over news databases made by quib-import.
#include <stdlib.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/news/news.h"
#include "reader/tui/test_screen.h"

namespace quib {
namespace {

struct Post {
    std::string id;
    std::string subject;
    std::string references = "";
    std::string body = "Body text.\n";
};

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// $QUIB with the groups given, filled by quib-import from an rnews batch;
// a $HOME for the newsrc; the store, newsrc and screen over them.
struct News {
    News(int columns = 80, int rows = 25) : t(columns, rows) {}
    static std::string makeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quib-artlist-XXXXXX").string();
        std::string made = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        std::filesystem::create_directories(made + "/news");
        std::filesystem::create_directories(made + "/home/quib");
        return made;
    }
    ~News() {
        (void)store.closeHistory();
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    void import(const std::vector<std::string>& groups,
                const std::vector<std::pair<std::string, Post>>& posts) {
        std::string active;
        for (const std::string& g : groups) active += g + " " + g + " 30 60\n";
        std::ofstream(dir + "/news/active") << active;
        std::string batch;
        for (const auto& [group, p] : posts) {
            std::string a = "From: Ann Example <ann@example.org>\nNewsgroups: " + group +
                            "\nSubject: " + p.subject + "\nMessage-ID: <" + p.id + ">\n";
            if (!p.references.empty()) a += "References: " + p.references + "\n";
            a += "\n" + p.body;
            batch += "#! rnews " + std::to_string(a.size()) + "\n" + a;
        }
        std::ofstream(dir + "/batch", std::ios::binary) << batch;
        std::string command = "QUIB=" + shellQuote(dir + "/news") + " HOME=" + shellQuote(dir + "/home") +
                              " " + shellQuote(std::string(TEST_BINARY_DIR) + "/reader/import/quib-import") +
                              " --quiet " + shellQuote(dir + "/batch");
        int status = std::system(command.c_str());
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        store.readActive();
        ASSERT_TRUE(store.openHistory().ok());
    }

    // Runs the newsgroup list over the newsrc text with the keys.
    void run(const std::string& newsrcText, std::initializer_list<KeyCode> keys) {
        newsrc.parse(newsrcText, store.activeGroups(), store.overviewDir(), nullptr);
        t.term.queueKeys(keys);
        NewsScreens screens{t.root, dir,
                            [this](const MessageSummary& s) { return openNewsMessage(t.root, store, s); }};
        runGroupList(screens, store, newsrc, readart);
    }

    // Calls look(n) before the n-th key is read (0-based).
    void watch(std::function<void(int)> look) {
        t.term.onRead([look, reads = 0]() mutable { look(reads++); });
    }
    bool showsGroupList() const { return t.term.rowText(0).find(" Newsgroup ") != std::string::npos; }
    bool showsArticleList() const { return t.term.rowText(0).find(" Subject ") != std::string::npos; }

    std::string dir = makeDir();
    NewsStore store{dir + "/news"};
    Newsrc newsrc;
    DbmFile readart;
    TestScreen t;
};

const std::string kSubject70 = "Announcing release two of the frobnicator toolkit for embedded devices";

TEST(ArticleList, ShowsThreadsInTheLineLayout) {
    News n;
    n.import({"test.group"}, {{"test.group", {"a@x", kSubject70}},
                              {"test.group", {"b@x", "Re: " + kSubject70, "<a@x>"}},
                              {"test.group", {"c@x", "Another topic", "<a@x>"}}});
    std::vector<std::string> rows;
    std::string title, groupName;
    n.watch([&](int read) {
        if (read != 1) return;
        title = n.t.term.rowText(0);
        for (int r = 1; r <= 3; ++r) rows.push_back(n.t.term.rowText(r, 2, 76));
        groupName = n.t.term.rowText(23, 0, 14);
    });
    n.run("test.group: 2\n", {KeyCode::Enter, KeyCode::Esc, KeyCode::Esc});
    const std::string sep = "\xb3";
    EXPECT_EQ(title.substr(1, 78),
              " " + std::string("Subject") + std::string(48, ' ') + " From" + std::string(16, ' ') + " ")
        << title;
    ASSERT_EQ(rows.size(), 3u);
    EXPECT_EQ(rows[0], "Announcing release two of the frobni...embedded devices" + sep +
                           "Ann Example       " + sep + " ");
    EXPECT_EQ(rows[1], "." + std::string(54, ' ') + sep + "Ann Example       " + sep + "R");
    EXPECT_EQ(rows[2], ">Another topic" + std::string(41, ' ') + sep + "Ann Example       " + sep + " ");
    EXPECT_EQ(groupName.substr(1, 12), " test.group ");
}

// The subject column takes what the author and status columns leave of the
// screen's width, however wide it is: a line is not cut short of them.
TEST(ArticleList, TheLineLayoutReachesAcrossWideScreens) {
    for (int columns : {80, 132, 200}) {
        News n(columns, 25);
        n.import({"test.group"}, {{"test.group", {"a@x", "First"}}});
        std::string title, row;
        n.watch([&](int read) {
            if (read != 1) return;
            title = n.t.term.rowText(0);
            row = n.t.term.rowText(1, 2, columns - 4);
        });
        n.run("test.group:\n", {KeyCode::Space, KeyCode::Esc, KeyCode::Esc});
        const int w = columns - 25;
        const std::string sep = "\xb3";
        EXPECT_EQ(row,
                  "First" + std::string(std::size_t(w - 5), ' ') + sep + "Ann Example       " + sep + " ")
            << columns;
        EXPECT_EQ(title.substr(std::size_t(w) + 3, 6), "From  ") << columns << ": " << title;
    }
}

TEST(ArticleList, KillOnTheLastUnreadThreadReturnsToTheGroupList) {
    News n;
    n.import({"test.group"}, {{"test.group", {"a@x", "First"}},
                              {"test.group", {"b@x", "Second"}},
                              {"test.group", {"c@x", "Re: Second", "<b@x>"}}});
    bool backAfterKill = false;
    n.watch([&](int read) {
        if (read == 3) backAfterKill = n.showsGroupList() && !n.showsArticleList();
    });
    // Space enters the group, Tab goes to the second thread, K kills it.
    n.run("test.group:\n", {KeyCode::Space, KeyCode::Tab, KeyCode('K'), KeyCode::Esc});
    EXPECT_TRUE(backAfterKill) << n.t.term.dump();
    EXPECT_EQ(n.t.term.readsPastEnd(), 0);
    EXPECT_EQ(n.newsrc.format(), "test.group: 2-3\n");
}

TEST(ArticleList, MarksReadUnreadAndCatchesUp) {
    struct Case {
        const char* why;
        const char* before;
        std::vector<KeyCode> keys;
        const char* after;
    };
    for (const Case& c : {
             Case{"- marks read and moves to the next unread",
                  "test.group: 2",
                  {KeyCode('-'), KeyCode('-')},
                  "test.group: 1-3\n"},
             Case{"+ marks unread and moves to the next line",
                  "test.group: 1-3",
                  {KeyCode('+'), KeyCode('+')},
                  "test.group: 3\n"},
             Case{"U marks the rest of the thread unread",
                  "test.group: 1-3",
                  {KeyCode::Tab, KeyCode('U')},
                  "test.group: 1\n"},
             Case{"C after yes catches up and leaves",
                  "test.group: 1,3",
                  {KeyCode('C'), KeyCode('Y')},
                  "test.group: 1-3\n"},
             Case{"C after no changes nothing",
                  "test.group: 1,3",
                  {KeyCode('C'), KeyCode('N'), KeyCode::Esc},
                  "test.group: 1,3\n"},
         }) {
        News n;
        n.import({"test.group"}, {{"test.group", {"a@x", "First"}},
                                  {"test.group", {"b@x", "Second"}},
                                  {"test.group", {"c@x", "Re: Second", "<b@x>"}}});
        n.newsrc.parse(std::string(c.before) + "\n", n.store.activeGroups(), n.store.overviewDir(), nullptr);
        // Enter shows all three articles; the keys act there.
        n.t.term.queueKey(KeyCode::Enter);
        for (KeyCode k : c.keys) n.t.term.queueKey(k);
        if (c.keys.back() != KeyCode('Y') && c.keys.back() != KeyCode::Esc) n.t.term.queueKey(KeyCode::Esc);
        n.t.term.queueKey(KeyCode::Esc);
        runGroupList(NewsScreens{n.t.root, n.dir, {}}, n.store, n.newsrc, n.readart);
        EXPECT_EQ(n.newsrc.format(), c.after) << c.why;
        EXPECT_EQ(n.t.term.readsPastEnd(), 0) << c.why;
    }
}

// Catching up marks every listed article read, read ones too: a
// cross-posted article read here before, whose Message-ID readart does not
// hold yet, then counts as read in the other group it was posted to.
TEST(ArticleList, CatchUpMarksEveryListedArticleReadAlsoForTheOtherGroups) {
    News n;
    n.import({"test.group", "other.group"}, {{"test.group,other.group", {"a@x", "Both"}},
                                             {"test.group", {"b@x", "Here"}},
                                             {"other.group", {"c@x", "There"}}});
    ASSERT_TRUE(openReadart(n.readart, n.dir + "/home/quib", nullptr).ok());
    n.newsrc.parse("test.group: 1\nother.group:\n", n.store.activeGroups(), n.store.overviewDir(),
                   &n.readart);
    // All of test.group, catch up; then the unread ones of other.group.
    n.t.term.queueKeys({KeyCode::Enter, KeyCode('C'), KeyCode('Y'), KeyCode::Down, KeyCode::Space,
                        KeyCode::Esc, KeyCode::Esc});
    runGroupList(NewsScreens{n.t.root, n.dir, {}}, n.store, n.newsrc, n.readart);
    EXPECT_EQ(n.newsrc.format(), "test.group: 1-2\nother.group: 1\n");
    EXPECT_EQ(n.t.term.readsPastEnd(), 0);
}

TEST(ArticleList, AnAllReadGroupOpensNothingWithSpaceAndListsReadLinesWithEnter) {
    News n;
    n.import({"test.group"}, {{"test.group", {"a@x", "First"}}, {"test.group", {"b@x", "Second"}}});
    std::string afterSpace, afterEnter;
    n.watch([&](int read) {
        if (read == 1) afterSpace = n.t.term.rowText(0);
        if (read == 2) afterEnter = n.t.term.rowText(1) + n.t.term.rowText(2);
    });
    n.run("test.group: 1-2\n", {KeyCode::Space, KeyCode::Enter, KeyCode::Esc, KeyCode::Esc});
    EXPECT_NE(afterSpace.find(" Newsgroup "), std::string::npos) << afterSpace;
    EXPECT_EQ(afterEnter.size(), 160u);
    EXPECT_EQ(afterEnter.substr(77, 1), "R");
    EXPECT_EQ(afterEnter.substr(157, 1), "R");
    EXPECT_EQ(n.t.term.readsPastEnd(), 0);
}

TEST(ArticleList, SpaceReadsThroughTheUnreadArticlesAndBackToTheGroupList) {
    News n;
    n.import({"test.group", "other.group"}, {{"test.group", {"a@x", "Question"}},
                                             {"test.group", {"b@x", "Re: Question", "<a@x>"}},
                                             {"other.group", {"c@x", "Elsewhere"}}});
    std::vector<std::string> screens;
    n.watch([&](int) { screens.push_back(n.t.term.dump()); });
    // Space enters the group; each further Space opens, or at the end goes
    // on to the next unread article; the last one ends at the group list.
    n.run("test.group:\nother.group: 1\n",
          {KeyCode::Space, KeyCode::Space, KeyCode::Space, KeyCode::Space, KeyCode::Esc});
    ASSERT_EQ(screens.size(), 5u);
    EXPECT_NE(screens[2].find("--End of article--(1 more in thread, 1 unread)"), std::string::npos)
        << screens[2];
    EXPECT_NE(screens[3].find("Re: Question"), std::string::npos) << screens[3];
    EXPECT_NE(screens[3].find("--End of article--(0 unread)"), std::string::npos) << screens[3];
    EXPECT_NE(screens[4].find(" Newsgroup "), std::string::npos) << screens[4];
    EXPECT_EQ(n.t.term.readsPastEnd(), 0);
    EXPECT_EQ(n.newsrc.format(), "test.group: 1-2\nother.group: 1\n");
}

TEST(ArticleList, LeavingTheViewPutsTheArticleOnTheFirstRow) {
    struct Case {
        const char* why;
        std::vector<KeyCode> keys;      // in the list, then in the view
        std::vector<std::string> rows;  // the first rows of the list afterwards
    };
    const KeyCode kSpace = KeyCode::Space;
    for (const Case& c : {
             Case{"N twice in the view moves to the third article",
                  {kSpace, KeyCode('N'), KeyCode('N')},
                  {"Topic 3   ", "Topic 4   "}},
             Case{"an article of the last page goes to the top, blank rows below it",
                  {KeyCode::End, KeyCode::Up, KeyCode::Up, kSpace},
                  {"Topic 28  ", "Topic 29  ", "Topic 30  ", "          "}},
             Case{"the first article stays on top", {kSpace}, {"Topic 1   ", "Topic 2   "}},
         }) {
        News n;
        std::vector<std::pair<std::string, Post>> posts;
        for (int i = 1; i <= 30; ++i)
            posts.push_back({"test.group", {"m" + std::to_string(i) + "@x", "Topic " + std::to_string(i)}});
        n.import({"test.group"}, posts);
        std::vector<std::string> rows;
        const int back = int(c.keys.size()) + 2;  // Space into the list, the keys, Esc out of the view
        n.watch([&](int read) {
            if (read != back) return;
            for (std::size_t r = 0; r < c.rows.size(); ++r)
                rows.push_back(n.t.term.rowText(int(r) + 1, 2, 10));
        });
        std::vector<KeyCode> keys = {kSpace};
        keys.insert(keys.end(), c.keys.begin(), c.keys.end());
        for (KeyCode k : {KeyCode::Esc, KeyCode::Esc, KeyCode::Esc}) keys.push_back(k);
        n.newsrc.parse("test.group:\n", n.store.activeGroups(), n.store.overviewDir(), nullptr);
        for (KeyCode k : keys) n.t.term.queueKey(k);
        NewsScreens screens{n.t.root, n.dir,
                            [&n](const MessageSummary& s) { return openNewsMessage(n.t.root, n.store, s); }};
        runGroupList(screens, n.store, n.newsrc, n.readart);
        EXPECT_EQ(rows, c.rows) << c.why;
        EXPECT_EQ(n.t.term.readsPastEnd(), 0) << c.why;
    }
}

// The cursor waits after the status text (a screen reader reads from
// there), also on the first page, after the key help line was drawn.
TEST(ArticleList, TheViewLeavesTheCursorAfterItsStatusText) {
    News n;
    n.import({"test.group"}, {{"test.group", {"a@x", "First", "", "One line.\n"}},
                              {"test.group", {"b@x", "Second", "", "Two\nlines.\n"}}});
    const std::string end = "--End of article--(1 unread)";
    std::vector<std::pair<Point, std::string>> seen;
    n.watch([&](int read) {
        if (read == 2 || read == 3 || read == 4) {
            Point at = n.t.term.cursor();
            seen.push_back({at, n.t.term.rowText(at.y)});
        }
    });
    // Space into the list, Space into the view, then Home and N there.
    n.run("test.group:\n",
          {KeyCode::Space, KeyCode::Space, KeyCode::Home, KeyCode('N'), KeyCode('q'), KeyCode::Esc});
    ASSERT_EQ(seen.size(), 3u);
    for (std::size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(seen[i].first.x, int(end.size())) << i << ": " << seen[i].second;
        EXPECT_EQ(seen[i].second.substr(0, end.size()), end) << i;
    }
    const std::string last = "--End of article--(0 unread)";
    EXPECT_EQ(seen[2].second.substr(0, last.size()), last);
    EXPECT_EQ(seen[2].first.x, int(last.size()));
}

// The end text counts the group's unread articles as they are when it is
// drawn: after u or U in the view a redrawn last page says so.  Marking
// read happens once per showing, so the u sticks.
TEST(ArticleList, TheEndTextCountsTheUnreadArticlesWhenDrawn) {
    News n;
    n.import({"test.group"}, {{"test.group", {"a@x", "First"}}, {"test.group", {"b@x", "Second"}}});
    std::vector<std::string> ends;
    n.watch([&](int read) {
        if (read >= 2 && read <= 4) {
            std::string dump = n.t.term.dump();
            std::size_t at = dump.find("--End of article--");
            ends.push_back(at == std::string::npos ? dump : dump.substr(at, 28));
        }
    });
    // Space into the list, Space into the view (the end is shown), then u
    // and x (a redraw), x again, and q.
    n.run("test.group:\n", {KeyCode::Space, KeyCode::Space, KeyCode('u'), KeyCode('x'), KeyCode('x'),
                            KeyCode('q'), KeyCode::Esc});
    ASSERT_EQ(ends.size(), 3u);
    EXPECT_EQ(ends[0], "--End of article--(1 unread)");
    EXPECT_EQ(ends[1], "--End of article--(1 unread)");  // u draws nothing
    EXPECT_EQ(ends[2], "--End of article--(2 unread)");
    EXPECT_EQ(n.newsrc.format(), "test.group:\n");
}

// The keys of the list's own commands (save, write, folder, post, search,
// shell) are never typed into the list's type-ahead search: an article
// whose subject begins with that character is not jumped to.
TEST(ArticleList, CommandKeysDoNotJumpToAnArticle) {
    for (char key : {'S', 'W', 'O', 'A', '/', '?', ';', ':', '!'}) {
        News n;
        n.import({"test.group"}, {{"test.group", {"a@x", "First"}},
                                  {"test.group", {"b@x", std::string(1, key) + " second"}}});
        std::string cursorLine;
        int cursorX = -1;
        n.watch([&](int read) {
            if (read != 2) return;
            cursorLine = n.t.term.rowText(n.t.term.cursor().y, 2, 8);
            cursorX = n.t.term.cursor().x;
        });
        n.run("test.group:\n", {KeyCode::Space, KeyCode(key), KeyCode::Esc, KeyCode::Esc});
        EXPECT_EQ(cursorLine, "First   ") << key;
        EXPECT_EQ(cursorX, 2) << key;  // nothing typed
        EXPECT_EQ(n.t.term.readsPastEnd(), 0) << key;
    }
}

TEST(ArticleList, ViewKeysMarkAndMoveBetweenArticles) {
    struct Case {
        const char* why;
        std::vector<KeyCode> keys;  // in the view on the first article; they end in the group list
        const char* after;
    };
    const KeyCode kEsc = KeyCode::Esc;
    for (const Case& c : {
             Case{"q leaves all", {KeyCode('q')}, "test.group:\n"},
             Case{"Esc leaves to the article list", {kEsc, kEsc}, "test.group:\n"},
             Case{"n marks read and shows the next unread", {KeyCode('n'), KeyCode('q')}, "test.group: 1\n"},
             Case{"k marks read, u unread",
                  {KeyCode('k'), KeyCode('N'), KeyCode('k'), KeyCode('u'), KeyCode('q')},
                  "test.group: 1\n"},
             Case{
                 "K on the last unread thread leaves all", {KeyCode('N'), KeyCode('K')}, "test.group: 2-3\n"},
             Case{"p goes back to an unread article",
                  {KeyCode('N'), KeyCode('p'), KeyCode('k'), KeyCode('q')},
                  "test.group: 1\n"},
             Case{"P on the first article leaves", {KeyCode('P'), kEsc}, "test.group:\n"},
             Case{"C confirmed leaves all", {KeyCode('C'), KeyCode('Y')}, "test.group: 1-3\n"},
         }) {
        News n;
        std::string longBody;
        for (int i = 1; i <= 60; ++i) longBody += "line " + std::to_string(i) + "\n";
        n.import({"test.group"}, {{"test.group", {"a@x", "First", "", longBody}},
                                  {"test.group", {"b@x", "Second", "", longBody}},
                                  {"test.group", {"c@x", "Re: Second", "<b@x>", longBody}}});
        n.newsrc.parse("test.group:\n", n.store.activeGroups(), n.store.overviewDir(), nullptr);
        n.t.term.queueKeys({KeyCode::Space, KeyCode::Space});
        for (KeyCode k : c.keys) n.t.term.queueKey(k);
        n.t.term.queueKey(kEsc);
        NewsScreens screens{n.t.root, n.dir,
                            [&n](const MessageSummary& s) { return openNewsMessage(n.t.root, n.store, s); }};
        runGroupList(screens, n.store, n.newsrc, n.readart);
        EXPECT_EQ(n.newsrc.format(), c.after) << c.why;
        EXPECT_EQ(n.t.term.readsPastEnd(), 0) << c.why;
        EXPECT_EQ(n.t.term.pendingKeys(), 0u) << c.why;
    }
}

TEST(ArticleList, SmallScreensShowWhatFits) {
    for (auto [columns, rows] : {std::pair{20, 6}, std::pair{24, 4}, std::pair{30, 25}}) {
        News n(columns, rows);
        n.import({"test.group"},
                 {{"test.group", {"a@x", kSubject70}}, {"test.group", {"b@x", "Re: x", "<a@x>"}}});
        // Into the list, the view, a page down, back out.
        n.run("test.group:\n", {KeyCode::Space, KeyCode::Space, KeyCode::PgDn, KeyCode('x'), KeyCode::Esc,
                                KeyCode::Down, KeyCode::Esc, KeyCode::Esc});
        EXPECT_EQ(n.t.term.readsPastEnd(), 0) << columns << "x" << rows;
    }
}

TEST(ArticleList, ReadAheadOpensTheCountOfArticlesFromTheCursor) {
    struct Case {
        const char* why;
        int count;
        bool opens;
        std::string opened;
    };
    const int was = startOptions().readAhead;
    for (const Case& c :
         {Case{"two from the second", 2, true, "b@x c@x "},
          Case{"no more than the list has", 25, true, "b@x c@x d@x "},
          Case{"the first failure stops it", 25, false, "b@x "}, Case{"zero reads nothing", 0, true, ""}}) {
        News n;
        n.import({"test.group"}, {{"test.group", {"a@x", "A"}},
                                  {"test.group", {"b@x", "B"}},
                                  {"test.group", {"c@x", "C"}},
                                  {"test.group", {"d@x", "D"}}});
        startOptions().readAhead = c.count;
        std::string opened;
        NewsScreens screens{n.t.root, n.dir, [&](const MessageSummary& s) -> std::optional<MessageStream> {
                                opened += s.messageId.value_or("?") + " ";
                                if (!c.opens) return std::nullopt;
                                return openNewsMessage(n.t.root, n.store, s);
                            }};
        n.newsrc.parse("test.group:\n", n.store.activeGroups(), n.store.overviewDir(), nullptr);
        n.t.term.queueKeys({KeyCode::Space, KeyCode::Down, KeyCode::F9, KeyCode::Esc, KeyCode::Esc});
        runGroupList(screens, n.store, n.newsrc, n.readart);
        EXPECT_EQ(opened, c.opened) << c.why;
        EXPECT_EQ(n.newsrc.format(), "test.group:\n") << c.why;  // nothing marked
    }
    startOptions().readAhead = was;
}

// A hang-up or termination signal while screens are stacked up: every one
// of them unwinds as if the user left it, nothing is asked or chosen any
// more, and the read marks made so far are kept for the newsrc.
TEST(ArticleList, AQuitRequestUnwindsEveryScreenAndKeepsTheReadMarks) {
    struct Case {
        const char* where;
        std::vector<KeyCode> keys;  // before the request
        const char* shown;          // on the screen when it comes
        const char* after;
    };
    for (const Case& c : {
             Case{"in the article view",
                  {KeyCode::Space, KeyCode::Space},
                  "--End of article--(1 unread)",
                  "test.group: 1\nother.group!\n"},
             Case{"in the catch-up question over the article list",
                  {KeyCode::Space, KeyCode('C')},
                  "Mark all articles as read?",
                  "test.group:\nother.group!\n"},
             Case{"in the catch-up question over the article view",
                  {KeyCode::Space, KeyCode::Space, KeyCode('C')},
                  "Mark all articles as read?",
                  "test.group: 1\nother.group!\n"},
             Case{"in the help viewer over the article view",
                  {KeyCode::Space, KeyCode::Space, KeyCode('H')},
                  "Help for the test",
                  "test.group: 1\nother.group!\n"},
             Case{"in the subscription picker over the group list",
                  {KeyCode('+')},
                  "Subscribe to newsgroup",
                  "test.group:\nother.group!\n"},
         }) {
        News n;
        n.import({"test.group", "other.group"},
                 {{"test.group", {"a@x", "First"}}, {"test.group", {"b@x", "Second"}}});
        std::ofstream(n.dir + "/quib.hlp") << "Help for the test\n";
        std::string atRequest;
        n.watch([&](int read) {
            if (read != int(c.keys.size())) return;
            atRequest = n.t.term.dump();
            n.t.term.requestQuit();
        });
        for (KeyCode k : c.keys) n.t.term.queueKey(k);
        // What would catch up, subscribe or read on if it were acted on.
        const std::vector<KeyCode> later = {KeyCode('Y'), KeyCode::Enter, KeyCode('C'), KeyCode('Y'),
                                            KeyCode::Space};
        for (KeyCode k : later) n.t.term.queueKey(k);
        n.run("test.group:\nother.group! \n", {});
        EXPECT_NE(atRequest.find(c.shown), std::string::npos) << c.where << "\n" << atRequest;
        EXPECT_EQ(n.newsrc.format(), c.after) << c.where;
        EXPECT_EQ(n.t.term.pendingKeys(), later.size()) << c.where;
        // One read per screen on the way out: dialog, view, article list, group list.
        EXPECT_LE(n.t.term.readsAfterQuit(), 4) << c.where;
        EXPECT_EQ(n.t.term.readsPastEnd(), 0) << c.where;
    }
}

}  // namespace
}  // namespace quib
