#include <stdlib.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "reader/news/news.h"
#include "reader/tui/test_screen.h"

namespace quib {
namespace {

// A news database of a few groups, each with records 1..max, and a newsrc
// over it, shown on a headless 80x25 screen.
struct Fixture {
    static std::string makeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quib-news-XXXXXX").string();
        std::string made = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        std::filesystem::create_directories(made + "/overview");
        return made;
    }
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    void group(const std::string& name, std::uint32_t max) {
        active += name + " " + name + ".ov 7\n";
        OverviewEncoder enc;
        std::string bytes = encodeOverviewHeader({1, max});
        for (std::uint32_t n = 1; n <= max; ++n)
            bytes += enc.encode(n, 0, "s", "a", name + std::to_string(n), "");
        write(dir + "/overview/" + name + ".ov", bytes);
    }
    static void write(const std::string& path, const std::string& bytes) {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        out << bytes;
    }
    // Loads the active file and the newsrc text, then runs the list with keys.
    void run(const std::string& newsrcText, std::initializer_list<KeyCode> keys) {
        write(dir + "/active", active);
        store.readActive();
        newsrc.parse(newsrcText, store.activeGroups(), store.overviewDir(), nullptr);
        t.term.queueKeys(keys);
        runGroupList(NewsScreens{t.root, dir, {}}, store, newsrc, readart);
    }
    // What the list shows on a row of groups (0 = first), without the blank.
    std::string row(int r) const { return t.term.rowText(1 + r, 2, 38); }
    // Runs hook at the read of the n-th key (0-based): to look mid-run.
    void at(int n, std::function<void()> hook) {
        auto reads = std::make_shared<int>(0);
        t.term.onRead([=] {
            if ((*reads)++ == n) hook();
        });
    }

    std::string dir = makeDir();
    std::string active;
    NewsStore store{dir};
    Newsrc newsrc;
    DbmFile readart;
    TestScreen t;
};

std::string padded(const std::string& name) { return name + std::string(34 - name.size(), ' '); }

// Entering a group whose overview file cannot be read says why; a group
// without an overview file is only empty.
TEST(GroupList, EnteringAGroupWhoseOverviewCannotBeReadSaysWhy) {
    struct Case {
        const char* why;
        std::function<void(const std::string& file)> damage;
        const char* expected;  // on the screen while the first key is read
    };
    const Case cases[] = {
        {"a directory", [](const std::string& file) { std::filesystem::create_directory(file); },
         "overview of g: Is a directory"},
        {"cut in its header", [](const std::string& file) { Fixture::write(file, "\1\0"); },
         "overview of g: cut short"},
        {"missing", [](const std::string&) {}, ""},
    };
    for (const Case& c : cases) {
        Fixture f;
        f.group("g", 2);
        const std::string file = f.dir + "/overview/g.ov";
        std::filesystem::remove(file);
        c.damage(file);
        std::string seen;
        f.at(1, [&] {
            for (int y = 0; y < 25; ++y) seen += f.t.term.rowText(y, 0, 80) + "\n";
        });
        f.run("g:\n", {KeyCode::Enter, KeyCode::Esc, KeyCode::Esc});
        if (*c.expected)
            EXPECT_NE(seen.find(c.expected), std::string::npos) << c.why << "\n" << seen;
        else
            EXPECT_EQ(seen.find("overview of"), std::string::npos) << c.why << "\n" << seen;
    }
}

TEST(GroupList, ShowsSubscribedGroupsWithUnreadCounts) {
    Fixture f;
    f.group("comp.lang.c", 10);
    f.group("alt.gone", 3);
    f.group("misc.test", 4);
    std::string seen, title;
    f.at(0, [&] {
        seen = f.row(0) + "|" + f.row(1);
        title = f.t.term.rowText(0, 0, 44);
    });
    f.run("comp.lang.c: 1-3\nalt.gone! \nmisc.test: 1-4\n", {KeyCode::Esc});
    EXPECT_EQ(seen, padded("comp.lang.c") + "   7|" + padded("misc.test") + "    ");
    EXPECT_NE(title.find(" Newsgroup" + std::string(23, ' ') + "Unread "), std::string::npos) << title;
}

TEST(GroupList, NextAndPreviousSkipReadGroups) {
    Fixture f;
    for (const char* g : {"a", "b", "c", "d"}) f.group(g, 2);
    std::vector<std::string> selected;
    auto record = [&] { selected.push_back(f.t.term.rowText(f.t.term.cursor().y, 2, 1)); };
    f.t.term.onRead(record);
    f.run("a: 1-2\nb: 1-2\nc:\nd: 1-2\n", {KeyCode::Tab, KeyCode::Tab, KeyCode('P'), KeyCode::Esc});
    // Tab finds c, the second Tab finds none after it and stays.
    ASSERT_GE(selected.size(), 4u);
    EXPECT_EQ(selected[0], "a");
    EXPECT_EQ(selected[1], "c");
    EXPECT_EQ(selected[2], "c");
    EXPECT_EQ(selected[3], "c");  // none before c has unread articles
}

TEST(GroupList, CatchUpAsksAndMarksAllRead) {
    struct Case {
        const char* why;
        bool yes;
        const char* after;
    };
    for (const Case& c : {Case{"yes marks all read", true, "g: 1-5\nh:\n"},
                          Case{"no changes nothing", false, "g: 1\nh:\n"}}) {
        Fixture f;
        f.group("g", 5);
        f.group("h", 2);
        std::string question;
        f.at(1, [&] { question = f.t.term.dump(); });
        if (c.yes)
            f.run("g: 1\nh:\n", {KeyCode('C'), KeyCode('Y'), KeyCode::Esc});
        else
            f.run("g: 1\nh:\n", {KeyCode('C'), KeyCode('N'), KeyCode::Esc});
        EXPECT_NE(question.find("Mark all articles as read?"), std::string::npos) << c.why;
        EXPECT_EQ(f.newsrc.format(), c.after) << c.why;
    }
}

TEST(GroupList, CatchUpOnAReadGroupAsksNothing) {
    Fixture f;
    f.group("g", 2);
    f.run("g: 1-2\n", {KeyCode('C'), KeyCode::Esc});
    EXPECT_EQ(f.t.term.pendingKeys(), 0u);
    EXPECT_EQ(f.t.term.readsPastEnd(), 0);  // the Esc ended the list, not a question
}

TEST(GroupList, UnsubscribeThenSubscribeKeepsReadMarks) {
    Fixture f;
    f.group("a", 3);
    f.group("b", 3);
    f.group("Zed", 1);
    f.group("c", 3);
    // Unsubscribe b (cursor on it after Down), then + lists b and Zed; pick b
    // with Enter while the cursor is on c: b goes in before c, read marks kept.
    std::string picker;
    std::string rows;
    f.t.term.onRead([&, reads = 0]() mutable {
        if (reads == 3) picker = f.t.term.dump();
        if (reads++ == 4) rows = f.row(0) + "|" + f.row(1) + "|" + f.row(2);
    });
    f.run("a:\nb: 1-2\nc:\n", {KeyCode::Down, KeyCode('-'), KeyCode('+'), KeyCode::Enter, KeyCode::Esc});
    EXPECT_NE(picker.find("Subscribe to newsgroup"), std::string::npos);
    // Only groups without a subscribed entry, sorted without regard to case.
    std::size_t b = picker.find(" b      "), zed = picker.find(" Zed ");
    EXPECT_LT(b, zed) << picker;
    EXPECT_EQ(picker.find(" c      ", zed), std::string::npos) << picker;
    EXPECT_EQ(f.newsrc.format(), "a:\nb: 1-2\nc:\n");
    EXPECT_EQ(rows, padded("a") + "   3|" + padded("b") + "   1|" + padded("c") + "   3");
}

TEST(GroupList, UnsubscribedGroupIsSavedWithBang) {
    Fixture f;
    f.group("a", 1);
    f.group("b", 1);
    f.run("a:\nb:\n", {KeyCode('-'), KeyCode::Esc});
    EXPECT_EQ(f.newsrc.format(), "a!\nb:\n");
}

TEST(GroupList, SearchFindsGroupNamesOrSaysNoMatch) {
    struct Case {
        const char* why;
        std::string pattern;
        std::string selected;
        bool notice;
    };
    for (const Case& c :
         {Case{"hit", "l.*c$", "comp.lang.c", false}, Case{"miss", "^rec\\.", "alt.test", true},
          Case{"bad pattern", "(", "alt.test", false}}) {
        Fixture f;
        f.group("alt.test", 1);
        f.group("comp.lang.c", 1);
        f.group("misc", 1);
        std::string afterSearch;
        f.write(f.dir + "/active", f.active);
        f.store.readActive();
        f.newsrc.parse("alt.test:\ncomp.lang.c:\nmisc:\n", f.store.activeGroups(), f.store.overviewDir(),
                       nullptr);
        f.t.term.queueKey(KeyCode('/'));
        f.t.term.queueText(c.pattern);
        f.t.term.queueKeys({KeyCode::Enter, KeyCode::Enter, KeyCode::Esc});
        std::string cursorLine;
        f.t.term.onRead([&, reads = 0]() mutable {
            if (reads++ == int(c.pattern.size()) + 2) afterSearch = f.t.term.dump();
            cursorLine = f.t.term.rowText(f.t.term.cursor().y, 2, 34);
        });
        runGroupList(NewsScreens{f.t.root, f.dir, {}}, f.store, f.newsrc, f.readart);
        EXPECT_EQ(cursorLine, padded(c.selected)) << c.why;
        EXPECT_EQ(afterSearch.find("No match found") != std::string::npos, c.notice) << c.why << "\n"
                                                                                     << afterSearch;
        if (std::string(c.why) == "bad pattern") {
            EXPECT_NE(afterSearch.find("Badly placed parenthesis"), std::string::npos) << afterSearch;
        }
    }
}

// The letters of the list's own commands (save, post, mail, folders,
// replies) are never typed into the list's type-ahead search: a
// group whose name begins with that letter is not jumped to.
TEST(GroupList, CommandLettersDoNotJumpToAGroup) {
    for (char key : {'S', 'W', 'O', 'A', 'M', 'F', 'R'}) {
        Fixture f;
        f.group("first", 1);
        const std::string other = std::string(1, char(std::tolower(key))) + "group";
        f.group(other, 1);
        std::string cursorLine;
        f.t.term.onRead([&] { cursorLine = f.t.term.rowText(f.t.term.cursor().y, 2, 34); });
        f.run("first:\n" + other + ":\n", {KeyCode(key), KeyCode::Esc});
        EXPECT_EQ(cursorLine, padded("first")) << key;
        EXPECT_EQ(f.t.term.cursor().x, 2) << key;  // nothing typed
    }
}

TEST(GroupList, SpaceOnAGroupWithoutUnreadRecordsMarksItsFirstNumberAndOpensNothing) {
    // Numbers 1-3, but only article 3 has a record, and it is read: the
    // unread count says 2 until the group is entered.
    Fixture f;
    f.active += "g g.ov 7\n";
    OverviewEncoder enc;
    f.write(f.dir + "/overview/g.ov", encodeOverviewHeader({1, 3}) + enc.encode(3, 0, "s", "a", "g3", ""));
    std::string before, after;
    f.t.term.onRead([&, reads = 0]() mutable {
        if (reads == 0) before = f.row(0);
        if (reads++ == 1) after = f.t.term.rowText(0) + "|" + f.row(0);
    });
    f.run("g: 3\n", {KeyCode::Space, KeyCode::Esc});
    EXPECT_EQ(before, padded("g") + "   2");
    EXPECT_NE(after.find(" Newsgroup "), std::string::npos) << after;  // no article list
    EXPECT_NE(after.find("|" + padded("g") + "    "), std::string::npos) << after;
    EXPECT_EQ(f.newsrc.format(), "g: 1-3\n");
    EXPECT_EQ(f.t.term.readsPastEnd(), 0);
}

}  // namespace
}  // namespace quib
