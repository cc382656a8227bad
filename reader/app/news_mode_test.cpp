// News mode's shut-down after a hang-up or termination signal: the screens
// unwind from wherever the request finds them and the newsrc, its backup
// and readart are written as at a normal end.  Headless screen, news
// database made by quib-import.
#include "reader/app/news_mode.h"

#include <stdlib.h>
#include <sys/wait.h>

#include <csignal>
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

std::string shellQuote(const std::string& s) {
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// comp.test: a question and its reply, cross-posted to misc.test.
struct NewsMode {
    static std::string makeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quib-newsmode-XXXXXX").string();
        return ::mkdtemp(tmpl.data()) ? tmpl : std::string();
    }
    NewsMode() {
        std::filesystem::create_directories(dir + "/news");
        std::filesystem::create_directories(quibDir());
        std::ofstream(dir + "/news/active") << "comp.test comp.test 30 60\nmisc.test misc.test 30 60\n";
        std::string batch;
        auto post = [&](const std::string& id, const std::string& groups, const std::string& subject,
                        const std::string& references) {
            std::string a = "From: Ann Example <ann@example.org>\nNewsgroups: " + groups +
                            "\nSubject: " + subject + "\nMessage-ID: <" + id + ">\n";
            if (!references.empty()) a += "References: <" + references + ">\n";
            a += "\nBody.\n";
            batch += "#! rnews " + std::to_string(a.size()) + "\n" + a;
        };
        post("q@x", "comp.test", "Question", "");
        post("r@x", "comp.test,misc.test", "Re: Question", "q@x");
        std::ofstream(dir + "/batch", std::ios::binary) << batch;
        std::string command = "QUIB=" + shellQuote(dir + "/news") + " HOME=" + shellQuote(dir + "/home") +
                              " " + shellQuote(std::string(TEST_BINARY_DIR) + "/reader/import/quib-import") +
                              " --quiet " + shellQuote(dir + "/batch");
        int status = std::system(command.c_str());
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << command;
        store.readActive();
    }
    ~NewsMode() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    std::string quibDir() const { return dir + "/home/quib"; }

    // News mode with the group list on the headless screen.
    std::optional<int> run(std::string& messages) {
        GroupListRunner groupList = [&](NewsStore& st, Newsrc& newsrc, DbmFile& readart) {
            NewsScreens screens{t.root, dir,
                                [&](const MessageSummary& s) { return openNewsMessage(t.root, st, s); }};
            runGroupList(screens, st, newsrc, readart);
        };
        return runNewsMode(store, quibDir(), groupList, messages);
    }

    // The keys of readart, opened as the next start opens it.
    std::vector<std::string> readartKeys(std::string& notice) {
        std::vector<std::string> keys;
        DbmFile readart;
        EXPECT_TRUE(openReadart(readart, quibDir(), &notice).ok());
        DbmCursor cursor(readart);
        for (Status s = cursor.first(); s.ok() && cursor.valid(); s = cursor.next())
            keys.emplace_back(cursor.key().data, cursor.key().size);
        EXPECT_TRUE(readart.close().ok());
        return keys;
    }

    std::string dir = makeDir();
    NewsStore store{dir + "/news"};
    TestScreen t;
};

TEST(NewsMode, AQuitRequestSavesTheNewsrcAndReadartAsAtANormalEnd) {
    struct Case {
        const char* where;
        std::vector<KeyCode> keys;  // before the request
    };
    for (const Case& c : {
             // Space enters comp.test, Space opens the question, Space at
             // its end shows the cross-posted reply: both read.
             Case{"in the article view", {KeyCode::Space, KeyCode::Space, KeyCode::Space}},
             // ... then C asks whether to mark everything read.
             Case{"in a question box over the article view",
                  {KeyCode::Space, KeyCode::Space, KeyCode::Space, KeyCode('C')}},
         }) {
        NewsMode m;
        const std::string before = "comp.test:\nmisc.test:\n";
        std::ofstream(m.quibDir() + "/newsrc") << before;
        for (KeyCode k : c.keys) m.t.term.queueKey(k);
        m.t.term.queueQuit(SIGTERM);
        // Keys that are never read: they would leave normally or catch up.
        m.t.term.queueKeys({KeyCode('Y'), KeyCode::Esc, KeyCode::Esc, KeyCode::Esc});

        std::string messages;
        EXPECT_EQ(m.run(messages), std::nullopt) << c.where;
        EXPECT_EQ(messages, "") << c.where;
        EXPECT_EQ(m.t.term.pendingKeys(), 4u) << c.where;
        EXPECT_EQ(m.t.screen.quitSignal(), SIGTERM) << c.where;

        EXPECT_EQ(readFile(m.quibDir() + "/newsrc"), "comp.test: 1-2\nmisc.test:\n") << c.where;
        EXPECT_EQ(readFile(m.quibDir() + "/newsrc.old"), before) << c.where;
        // readart was closed whole: the next start opens it as it is, and
        // it knows the reply is read in misc.test too.
        std::string notice;
        std::vector<std::string> keys = m.readartKeys(notice);
        EXPECT_EQ(notice, "") << c.where;
        ASSERT_EQ(keys.size(), 1u) << c.where;
        EXPECT_NE(keys[0].find("r@x"), std::string::npos) << c.where << ": " << keys[0];
        EXPECT_FALSE(std::filesystem::exists(m.quibDir() + "/readart.dir.bad")) << c.where;
    }
}

// A newsrc that is there but cannot be read (here a directory) shows every
// group unread; the user is told at once, before reading a session whose
// marks will not be saved, and the file is left alone.
TEST(NewsMode, ANewsrcThatCannotBeReadIsReportedBeforeTheGroupList) {
    NewsMode m;
    std::filesystem::create_directory(m.quibDir() + "/newsrc");
    std::string screenText;
    m.t.term.onRead([&] {
        if (screenText.empty())
            for (int y = 0; y < 25; ++y) screenText += m.t.term.rowText(y, 0, 80) + "\n";
    });
    m.t.term.queueKeys({KeyCode::Esc, KeyCode::Esc});
    std::string messages;
    EXPECT_EQ(m.run(messages), std::nullopt);
    EXPECT_NE(screenText.find("newsrc: Is a directory; marks of this session will not be kept"),
              std::string::npos)
        << screenText;
    EXPECT_NE(messages.find("cannot write " + m.quibDir() + "/newsrc"), std::string::npos) << messages;
    EXPECT_TRUE(std::filesystem::is_directory(m.quibDir() + "/newsrc"));
}

}  // namespace
}  // namespace quib
