#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "reader/news/news.h"
#include "reader/tui/test_screen.h"

namespace quib {
namespace {

constexpr std::uint32_t kDay = 20000;  // the spool file "20000"

// A news database with a spool and a history, filled by add(), read through
// openNewsMessage, shown on a headless screen.
struct Fixture {
    static std::string makeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quib-view-XXXXXX").string();
        std::string made = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        std::filesystem::create_directories(made + "/news");
        return made;
    }
    explicit Fixture(int columns = 80, int rows = 25) : t(columns, rows) {}
    ~Fixture() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string spoolFile() const { return dir + "/news/" + std::to_string(kDay); }

    // Appends the article to the day's spool file and records it in the
    // history; returns its summary.
    MessageSummary add(const std::string& id, const std::string& text) {
        std::string path = spoolFile();
        std::uint32_t offset = 0;
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) offset = std::uint32_t(std::filesystem::file_size(path, ec));
        std::ofstream out(path, std::ios::binary | std::ios::app);
        std::string record = encodeRecordLength(std::uint32_t(text.size())) + text;
        out.write(record.data(), std::streamsize(record.size()));
        history.emplace_back(id, encodeHistoryValue({offset, kDay * kSecondsPerDay + 5}));
        MessageSummary s;
        s.messageId = id;
        return s;
    }

    // Writes the history and opens the store on it.
    void openStore() {
        DbmFile db;
        ASSERT_TRUE(db.create(store.historyBase(), DbmLock::Exclusive).ok());
        for (auto& [key, value] : history) ASSERT_TRUE(db.store(key, value).ok());
        ASSERT_TRUE(db.close().ok());
        ASSERT_TRUE(store.openHistory().ok());
    }

    ArticleView& view() {
        if (!view_) {
            openStore();
            view_ = std::make_unique<ArticleView>(
                t.root, settings,
                [this](const MessageSummary& s) { return openNewsMessage(t.root, store, s); },
                [this](MessageSummary& s) {
                    ++endTexts;
                    s.status = 'R';
                    return std::string("--End of article--(4 unread)");
                });
        }
        return *view_;
    }

    std::string row(int y) const {
        std::string text = t.term.rowText(y);
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The rows of the text area (without the status row).
    std::string page() const {
        std::string all;
        for (int y = 0; y < textRows(); ++y) all += row(y) + "\n";
        return all;
    }
    int textRows() const { return t.term.rows() - 2; }

    std::string dir = makeDir();
    NewsStore store{dir};
    std::vector<std::pair<std::string, std::string>> history;
    Settings settings;
    TestScreen t;
    int endTexts = 0;
    std::unique_ptr<ArticleView> view_;
};

TEST(ArticleView, ShortMessageEndsRightAfterItsLastLine) {
    Fixture f;
    f.settings.headerNames = {"Path"};
    MessageSummary s = f.add("a@b", "Path: x!y\nSubject: hi\n\nline one\nline two\n");
    ASSERT_TRUE(f.view().show(s));
    EXPECT_EQ(f.row(0), "Subject: hi");
    EXPECT_EQ(f.row(1), "");
    EXPECT_EQ(f.row(2), "line one");
    EXPECT_EQ(f.row(3), "line two");
    EXPECT_EQ(f.row(4), "--End of article--(4 unread)");
    for (int y = 5; y < 24; ++y) EXPECT_EQ(f.row(y), "") << y;
    EXPECT_EQ(f.endTexts, 1);
    EXPECT_EQ(s.status, 'R');
    EXPECT_TRUE(f.view().atEnd());
}

}  // namespace
}  // namespace quib
