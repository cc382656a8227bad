/*
 * Tests the article view and openNewsMessage against a real spool file and history database in a
 * fresh temporary directory, drawn on a headless test screen. The Fixture appends each article to
 * a single spool file behind a length word and keeps its history entry in memory. That history is
 * written to the store only on the first call to view() or openStore(), so every add() for an
 * article to be opened must come first. The view tests compare trimmed rows, cell attributes,
 * cursor position and whole-screen snapshots reached by different key paths. The OpenNewsMessage
 * tests cut or remove the spool file and check the error box and which records still open.
 */
#include <malloc.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include <gtest/gtest.h>

#include "reader/news/news.h"
#include "reader/tui/test_screen.h"

namespace quib {
namespace {

// Every article goes into this one spool file, and each history value carries this number times
// kSecondsPerDay plus 5 as its time.
constexpr std::uint32_t kDay = 20000;  // the spool file "20000"

// A news database with a spool and a history, filled by add(), read through
// openNewsMessage, shown on a headless screen.
struct Fixture {
    // mkdtemp fills in the X's of tmpl's own buffer, so on success tmpl names the directory it
    // made; the news subdirectory is where spoolFile() points.
    static std::string makeDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quib-view-XXXXXX").string();
        std::string made = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        std::filesystem::create_directories(made + "/news");
        return made;
    }
    // The default 80 by 25 terminal gives, below the key help line, a 24-row window: 23 text rows
    // and the status row.
    explicit Fixture(int columns = 80, int rows = 25) : t(columns, rows) {}
    ~Fixture() {
        // The error_code form keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }

    std::string spoolFile() const { return dir + "/news/" + std::to_string(kDay); }

    // Appends the article to the day's spool file and records it in the
    // history; returns its summary.
    MessageSummary add(const std::string& id, const std::string& text) {
        std::string path = spoolFile();
        // A new record starts at the current file size, so records lie back to back and the offset
        // kept in the history is where this one's length word begins.
        std::uint32_t offset = 0;
        std::error_code ec;
        if (std::filesystem::exists(path, ec)) offset = std::uint32_t(std::filesystem::file_size(path, ec));
        std::ofstream out(path, std::ios::binary | std::ios::app);
        // The record is the encoded length followed by the bytes as given; no newline is added,
        // which lets a test store an article without a final one.
        std::string record = encodeRecordLength(std::uint32_t(text.size())) + text;
        out.write(record.data(), std::streamsize(record.size()));
        history.emplace_back(id, encodeHistoryValue({offset, kDay * kSecondsPerDay + 5}));
        // Only the Message-ID is set; the tests below expect status to start as a blank and turn
        // 'R' through the end-text callback.
        MessageSummary s;
        s.messageId = id;
        return s;
    }

    // Writes the history and opens the store on it.
    void openStore() {
        DbmFile db;
        // The file is created, filled and closed before openHistory so the store reads the
        // finished entries; an ASSERT here returns only from openStore, not from the calling test.
        ASSERT_TRUE(db.create(store.historyBase(), DbmLock::Exclusive).ok());
        for (auto& [key, value] : history) ASSERT_TRUE(db.store(key, value).ok());
        ASSERT_TRUE(db.close().ok());
        ASSERT_TRUE(store.openHistory().ok());
    }

    ArticleView& view() {
        // The store is opened once, on first use, so articles added later are not in its history.
        if (!view_) {
            openStore();
            view_ = std::make_unique<ArticleView>(
                t.root, settings,
                [this](const MessageSummary& s) { return openNewsMessage(t.root, store, s); },
                [this](MessageSummary& s, bool first) {
                    // Only the first showing of a message's end counts and marks it read; every
                    // call returns the same status text, which the tests match literally.
                    if (first) {
                        ++endTexts;
                        s.status = 'R';
                    }
                    return std::string("--End of article--(4 unread)");
                });
        }
        return *view_;
    }

    std::string row(int y) const {
        std::string text = t.term.rowText(y);
        // Trailing blanks are dropped; on an all-blank row find_last_not_of gives npos, npos + 1
        // wraps to 0, and the result is empty.
        return text.substr(0, text.find_last_not_of(' ') + 1);
    }
    // The rows of the text area (without the status row).
    std::string page() const {
        std::string all;
        for (int y = 0; y < textRows(); ++y) all += row(y) + "\n";
        return all;
    }
    // Two terminal rows are not text: the key help line and the status row, so 25 rows give 23.
    int textRows() const { return t.term.rows() - 2; }

    // dir is declared before store so that it is made before store is built from it.
    std::string dir = makeDir();
    NewsStore store{dir};
    std::vector<std::pair<std::string, std::string>> history;
    Settings settings;
    TestScreen t;
    int endTexts = 0;
    // Declared last, the view is destroyed first, before the screen and settings it refers to.
    std::unique_ptr<ArticleView> view_;
};

TEST(ArticleView, ShortMessageEndsRightAfterItsLastLine) {
    Fixture f;
    // With the default header mode the listed Path header takes no row, so Subject is drawn on row
    // 0.
    f.settings.headerNames = {"Path"};
    MessageSummary s = f.add("a@b", "Path: x!y\nSubject: hi\n\nline one\nline two\n");
    ASSERT_TRUE(f.view().show(s));
    EXPECT_EQ(f.row(0), "Subject: hi");
    EXPECT_EQ(f.row(1), "");
    EXPECT_EQ(f.row(2), "line one");
    EXPECT_EQ(f.row(3), "line two");
    EXPECT_EQ(f.row(4), "--End of article--(4 unread)");
    // Every row below the status is cleared: 24 rows from 0 to 23.
    for (int y = 5; y < 24; ++y) EXPECT_EQ(f.row(y), "") << y;
    EXPECT_EQ(f.endTexts, 1);
    EXPECT_EQ(s.status, 'R');
    EXPECT_TRUE(f.view().atEnd());
}

std::string bytesOf(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeBytes(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), std::streamsize(bytes.size()));
}

// A page as characters and attributes, to compare pages with each other.
std::string snapshot(const Fixture& f) {
    std::string all;
    for (int y = 0; y < f.t.term.rows(); ++y)
        for (int x = 0; x < f.t.term.columns(); ++x) {
            Cell c = f.t.term.cell(x, y);
            // The attribute is cut to one char; two cells compare equal only if both bytes match.
            all += char(c.ch);
            all += char(c.attr);
        }
    return all;
}

std::string numberedLines(int first, int count) {
    std::string text;
    for (int i = first; i < first + count; ++i) text += "line " + std::to_string(i) + "\n";
    return text;
}

TEST(ArticleView, StatusShowsTheShareOfBytesShownInWholePercent) {
    // Header (2 rows, 12 bytes) and 21 body rows make the first page of 23
    // rows end at byte 1234 of 10000.
    Fixture f;
    std::string text = "Subject: x\n\n";
    // 12 header bytes plus 20 lines of 58 and one of 62 give 1234, and 23 rows fill the page
    // exactly.
    for (int i = 0; i < 20; ++i) text += std::string(57, 'a') + "\n";
    text += std::string(61, 'b') + "\n";
    ASSERT_EQ(text.size(), 1234u);
    while (text.size() < 10000) text += "tail line\n";
    text.resize(9999);
    text += "\n";
    MessageSummary s = f.add("big@x", text);
    ASSERT_TRUE(f.view().show(s));
    EXPECT_EQ(f.row(22), std::string(61, 'b'));
    EXPECT_EQ(f.row(23), "--More--(12%)");
    EXPECT_EQ(f.t.term.attributeAt(0, 23), f.settings.articleColors.more);
    EXPECT_EQ(f.t.term.attributeAt(13, 23), f.settings.articleColors.body);
    f.t.screen.flush();
    // The cursor rests right after the 13 characters of "--More--(12%)", where the body-coloured
    // clear began.
    EXPECT_EQ(f.t.term.cursor().x, 13);
    EXPECT_EQ(f.t.term.cursor().y, 23);
    EXPECT_FALSE(f.view().atEnd());
    EXPECT_EQ(f.endTexts, 0);
}

TEST(ArticleView, WrapsLinesAtTheWindowWidth) {
    struct Case {
        std::string line;
        std::vector<std::string> rows;  // what the line takes, then the next line "next"
        const char* why;
    };
    const std::string w80(80, 'w');
    const Case cases[] = {
        {w80, {w80, "next"}, "exactly as wide as the window: one row"},
        {w80 + "z", {w80, "z", "next"}, "one character more: two rows"},
        {"a\tb", {"a       b", "next"}, "tab to the next multiple of 8"},
        {std::string(77, 'c') + "\tdd",
         {std::string(77, 'c') + "   ", "dd", "next"},
         "tab stops at the last column"},
        {"cr\rhere", {"cr here", "next"}, "carriage return as a blank"},
        {std::string(200, 'e'),
         {std::string(80, 'e'), std::string(80, 'e'), std::string(40, 'e'), "next"},
         "three rows"},
    };
    for (const Case& c : cases) {
        Fixture f;
        // The body starts on row 2, after Subject and the empty line.
        MessageSummary s = f.add("w@x", "Subject: w\n\n" + c.line + "\nnext\n");
        ASSERT_TRUE(f.view().show(s));
        std::string shown, expected;
        for (std::size_t i = 0; i < c.rows.size(); ++i) {
            std::string r = f.row(2 + int(i));
            std::string e = c.rows[i];
            shown += r + "|";
            // Expected rows are trimmed the same way row() trims the screen.
            expected += e.substr(0, e.find_last_not_of(' ') + 1) + "|";
        }
        EXPECT_EQ(shown, expected) << c.why;
        // rfind with position 0 tests only whether the row starts with the end text.
        EXPECT_EQ(f.row(2 + int(c.rows.size())).rfind("--End of article--", 0), 0u) << c.why;
    }
}

TEST(ArticleView, HiddenHeadersWithTheirContinuationLinesUseNoRow) {
    Fixture f;
    f.settings.headerNames = {"Received"};
    MessageSummary s = f.add("h@x",
                             "Received: from a\n  by b\n\tfor c\nFrom: me\nReceived: again\n"
                             "Subject: s\n continued\n\nbody\n");
    ASSERT_TRUE(f.view().show(s));
    // The first 37 characters are the five rows From, Subject, its continuation, the empty line
    // and body.
    EXPECT_EQ(f.page().substr(0, 37), "From: me\nSubject: s\n continued\n\nbody\n");
    EXPECT_EQ(f.row(5), "--End of article--(4 unread)");
    // Showing all headers also starts again from the top; the tab of the continuation becomes
    // eight blanks.
    f.view().toggleAllHeaders();
    EXPECT_EQ(f.row(0), "Received: from a");
    EXPECT_EQ(f.row(2), "        for c");
    EXPECT_EQ(f.row(4), "Received: again");
}

// With only listed headers shown, a shown header keeps its continuation
// lines and a hidden one loses them with it.
TEST(ArticleView, ShownHeadersKeepTheirContinuationLines) {
    Fixture f;
    // Show mode draws only the listed headers, so Path and Received disappear together with their
    // continuation lines.
    f.settings.headerMode = HeaderMode::Show;
    f.settings.headerNames = {"Subject", "From"};
    MessageSummary s = f.add("c@x",
                             "Path: a!b\n c!d\nSubject: a long\n\tsubject\nReceived: x\n y\nFrom: me\n\nbody\n");
    ASSERT_TRUE(f.view().show(s));
    const std::string shown = "Subject: a long\n        subject\nFrom: me\n\nbody\n";
    EXPECT_EQ(f.page().substr(0, shown.size()), shown);
}

TEST(ArticleView, ColoursFieldNamesHeaderLinesAndQuotedBody) {
    Fixture f;
    // The test expects the lowercase "subj" entry to colour the Subject value.
    f.settings.headerColors = {{"subj", 0x4e}, {"X-Long", 0x1f}};
    MessageSummary s = f.add("c@x", "Subject: colours\nDate:\tnow\nX-None\nX-Long: " + std::string(80, 'v') +
                                        "\n\n> quoted\nplain\n");
    ASSERT_TRUE(f.view().show(s));
    const ArticleColors& colors = f.settings.articleColors;
    auto attr = [&](int x, int y) { return f.t.term.attributeAt(x, y); };
    EXPECT_EQ(attr(0, 0), colors.header);  // "Subject:"
    EXPECT_EQ(attr(9, 0), 0x4e);           // its value in the Subject colour
    // "Subject: " takes columns 0 to 8, so "colours" fills 9 to 15 and column 16 is the cleared
    // rest.
    EXPECT_EQ(attr(15, 0), 0x4e);
    EXPECT_EQ(attr(16, 0), colors.header);  // the rest of the row is cleared in the header colour
    EXPECT_EQ(attr(79, 0), colors.header);
    EXPECT_EQ(f.row(1), "Date:   now");  // a tab after the field name
    EXPECT_EQ(attr(8, 1), colors.header);
    EXPECT_EQ(attr(0, 2), colors.header);  // a line without a blank
    // "X-Long: " and 80 v's make 88 cells: a full row 3 and 8 cells, columns 0 to 7, on row 4.
    EXPECT_EQ(attr(79, 3), 0x1f);          // a wrapped value: its full row in its colour ...
    EXPECT_EQ(attr(7, 4), 0x1f);
    EXPECT_EQ(attr(8, 4), colors.header);  // ... and only the last row's rest in the header colour
    // Row 5 is the empty line ending the header; rows 6 and 7 are the two body lines.
    EXPECT_EQ(attr(0, 6), colors.quoted);
    EXPECT_EQ(attr(79, 6), colors.quoted);
    EXPECT_EQ(attr(0, 7), colors.body);
    EXPECT_EQ(attr(40, 7), colors.body);
}

TEST(ArticleView, PageDownKeepsTheContextLines) {
    Fixture f;  // 25 rows, the key help line below: a 24-row window
    f.settings.nextScreenContextLines = 2;
    // Rows 0 and 1 are header and empty line, so row k from 2 on reads "line k". A step is 24 - 2
    // - 1 = 21 rows, so the next page shows rows 21 to 43.
    MessageSummary s = f.add("p@x", "Subject: p\n\n" + numberedLines(2, 100));
    ASSERT_TRUE(f.view().show(s));
    EXPECT_EQ(f.row(0), "Subject: p");
    f.view().pageDown();
    EXPECT_EQ(f.row(0), "line 21");
    EXPECT_EQ(f.row(22), "line 43");
    f.view().pageUp();
    EXPECT_EQ(f.row(0), "Subject: p");
    f.view().lineDown();
    // One line down makes the empty line ending the header the top row.
    EXPECT_EQ(f.row(0), "");
    f.view().lineUp();
    EXPECT_EQ(f.row(0), "Subject: p");
}

TEST(ArticleView, RotationTurnsLettersBy13AndBack) {
    Fixture f;
    MessageSummary s = f.add("r@x", "Subject: Uryyb\n\nUryyb, jbeyq! 123\n");
    ASSERT_TRUE(f.view().show(s));
    f.view().toggleRotation();
    EXPECT_EQ(f.row(2), "Hello, world! 123");
    EXPECT_EQ(f.row(0), "Subject: Hello");  // the field name stays as it is
    f.view().toggleRotation();
    EXPECT_EQ(f.row(2), "Uryyb, jbeyq! 123");
    // Redrawing the last page shows the end text again, but with first false, so nothing is
    // counted or marked.
    EXPECT_EQ(f.endTexts, 1);  // redrawing the end does not mark it again
}

TEST(ArticleView, ShowsHighBytesThroughTheSelectedCharset) {
    Fixture f;
    f.settings.charset = Charset::Iso8859_1;
    // Both high bytes go through the charset conversion; the expected row holds one byte for each.
    MessageSummary s = f.add("cs@x", "Subject: x\n\ncaf\xe9 \xa0!\n");
    ASSERT_TRUE(f.view().show(s));
    EXPECT_EQ(f.row(2), "caf\x82  !");  // é in code page 850; a no-break space as a blank
}

// A message that has everything that changes the layout: hidden headers,
// wrapped lines, tabs, a line longer than one read chunk, quoted lines.
std::string awkwardMessage() {
    std::string text = "Path: a!b!c\nReceived: x\n y\nSubject: paging\nFrom: me\n\n";
    for (int i = 0; i < 300; ++i) {
        text += (i % 7 == 0 ? "> quoted " : "plain\t") + std::to_string(i);
        if (i % 5 == 0) text += " " + std::string(150 + i, char('a' + i % 26));
        if (i == 123) text += std::string(9000, 'L');
        text += "\n";
    }
    return text;
}

TEST(ArticleView, PagingBackGivesThePagesSeenGoingForward) {
    // The three context counts give three step sizes, so checkpoints fall at different places
    // relative to page tops.
    for (int context : {0, 2, 5}) {
        Fixture f;
        f.settings.headerNames = {"Path", "Received"};
        f.settings.nextScreenContextLines = std::int16_t(context);
        MessageSummary s = f.add("back@x", awkwardMessage());
        ASSERT_TRUE(f.view().show(s));
        std::vector<std::string> pages{snapshot(f)};
        while (!f.view().atEnd()) {
            f.view().pageDown();
            pages.push_back(snapshot(f));
            // The bound stops the loop if the end is never reached.
            ASSERT_LT(pages.size(), 1000u);
        }
        EXPECT_EQ(f.endTexts, 1);
        // At the end pageDown leaves top where it is, because top plus a step reaches the highest
        // row drawn.
        f.view().pageDown();  // at the end: stays
        EXPECT_EQ(snapshot(f), pages.back());
        // i runs from the second-to-last page down to 0, one pageUp each.
        for (std::size_t i = pages.size() - 1; i-- > 0;) {
            f.view().pageUp();
            EXPECT_EQ(snapshot(f), pages[i]) << "context " << context << " page " << i;
        }
        // A line down and back up again starts from a row in the middle of
        // a wrapped line just as well.
        for (int i = 0; i < 40; ++i) f.view().lineDown();
        std::string there = snapshot(f);
        f.view().lineDown();
        f.view().lineUp();
        EXPECT_EQ(snapshot(f), there);
        EXPECT_EQ(f.endTexts, 1);
    }
}

// Every page reached by line steps, however far from a checkpoint its top
// row lies, is the matching slice of the message drawn whole on one tall
// screen, colours included; and so is every page reached by paging back.
// Both are drawn rotated when asked.
enum class Rotation { Off, On };
void expectPagesAreSlicesOfTheWhole(int columns, const std::string& message, const Settings& settings,
                                    Rotation rotation = Rotation::Off) {
    // Each fixture has its own directory and spool file; the 1000-row one shows the whole message
    // on its first page.
    Fixture tall(columns, 1000);
    Fixture small(columns, 25);
    tall.settings = small.settings = settings;
    MessageSummary s1 = tall.add("whole@x", message);
    MessageSummary s2 = small.add("whole@x", message);
    ASSERT_TRUE(tall.view().show(s1));
    if (rotation == Rotation::On) tall.view().toggleRotation();
    ASSERT_TRUE(tall.view().atEnd());
    int lastRow = 0;
    while (tall.row(lastRow).rfind("--End of article--", 0) != 0) ASSERT_LT(++lastRow, 998);
    ASSERT_GT(lastRow, 100);
    auto slice = [columns](const Fixture& f, int from, int count) {
        std::string out;
        for (int y = from; y < from + count; ++y)
            for (int x = 0; x < columns; ++x) {
                Cell c = f.t.term.cell(x, y);
                out += char(c.ch);
                out += char(c.attr);
            }
        return out;
    };
    ASSERT_TRUE(small.view().show(s2));
    if (rotation == Rotation::On) small.view().toggleRotation();
    // Each lineDown moves the small window one row, so top row t must match rows t to t + 22 of
    // the tall screen.
    for (int top = 0; top + 23 <= lastRow; ++top) {
        ASSERT_EQ(slice(small, 0, 23), slice(tall, top, 23)) << "top " << top;
        small.view().lineDown();
    }
    // This loop expects each pageUp to move back 23 rows, stopping at row 0.
    for (int top = lastRow - 23; top > 0; top -= 23) {
        small.view().pageUp();
        ASSERT_EQ(slice(small, 0, 23), slice(tall, std::max(0, top - 23), 23)) << "top " << top - 23;
    }
}

TEST(ArticleView, PagesAreSlicesOfTheWholeMessage) {
    Settings settings;
    settings.headerNames = {"Path", "Received"};
    expectPagesAreSlicesOfTheWhole(80, awkwardMessage(), settings);
}

TEST(ArticleView, PagesAreSlicesOfTheWholeMessageWithinALongHeaderLine) {
    // On 20 columns the checkpoints at rows 64, 128, 192 fall inside a long
    // header line: from there its value is still drawn in the field's
    // colour, its last row still cleared in the header colour, and rot13
    // still turns the value only, never the field name.
    struct Case {
        std::string header;
        Rotation rotation;
        const char* why;
    };
    const Case cases[] = {
        {"X-" + std::string(1500, 'n') + ": " + std::string(300, 'v'), Rotation::Off,
         "inside the field name"},
        {"X-Long: " + std::string(1500, 'v'), Rotation::Off, "inside the value"},
        {"X-" + std::string(1500, 'n') + ": " + std::string(300, 'v'), Rotation::On, "rotated, in the name"},
        {"X-Long: " + std::string(1500, 'v'), Rotation::On, "rotated, in the value"},
        {"X-Blankless:" + std::string(1500, 'n'), Rotation::On, "rotated, a line without blank"},
        {"X-" + std::string(4200, 'n') + ": " + std::string(300, 'v'), Rotation::On,
         "rotated, a name longer than one read chunk"},
    };
    Settings settings;
    // Every header in the cases starts "X-", so all of them get this colour.
    settings.headerColors = {{"X-", 0x4e}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.why);
        std::string message = c.header + "\nSubject: s\n\n";
        for (int i = 0; i < 100; ++i) message += "body " + std::to_string(i) + "\n";
        expectPagesAreSlicesOfTheWhole(20, message, settings, c.rotation);
    }
}

// A message of 600,000 rows: paging to its end keeps the row-start index
// within a fixed size, and paging back from there still finds every page.
TEST(ArticleView, MemoryDoesNotGrowWithTheMessage) {
    constexpr int kLines = 600000;
    Fixture f(80, 1000);
    std::string message = "Subject: big\n\n";
    // With the header and empty line the message takes 600,002 rows; the spacing doubles past row
    // 262,144 and again past 524,288.
    for (int i = 0; i < kLines; ++i) message += std::to_string(i) + "\n";
    MessageSummary s = f.add("big@x", message);
    auto heap = [] {
        // Bytes in use in the arena plus bytes in mmapped blocks.
        struct mallinfo2 m = mallinfo2();
        return m.uordblks + m.hblkhd;
    };
    std::vector<std::string> firstRows;
    // Reserving before the first measurement keeps this vector's own growth out of the figure
    // compared at the end.
    firstRows.reserve(1000);
    ASSERT_TRUE(f.view().show(s));
    const std::size_t before = heap();
    firstRows.push_back(f.row(0));
    while (!f.view().atEnd()) {
        f.view().pageDown();
        firstRows.push_back(f.row(0));
        ASSERT_LT(firstRows.size(), 1000u);
    }
    // Some 9,000 checkpoints at the first spacing; 4,096 of 8 bytes at most.
    EXPECT_LT(heap() - before, std::size_t(48 * 1024));
    // The last page must hold the last number, so paging reached the true end.
    EXPECT_NE(f.page().find(std::to_string(kLines - 1) + "\n"), std::string::npos);
    for (std::size_t i = firstRows.size() - 1; i-- > 0;) {
        f.view().pageUp();
        ASSERT_EQ(f.row(0), firstRows[i]) << "page " << i;
    }
    // Paging back from the end returns to the first page.
    EXPECT_EQ(f.row(0), "Subject: big");
}

TEST(ArticleView, LongLineIsReadInChunksAndShownWhole) {
    Fixture f;
    std::string longLine;
    // With its newline the line is 10001 bytes, read in pieces of 4095, 4095 and 1811; on 80
    // columns it takes 125 rows.
    for (int i = 0; i < 1000; ++i) longLine += "0123456789";  // 10000 bytes: three chunks
    MessageSummary s = f.add("long@x", "Subject: l\n\n" + longLine + "\nafter\n");
    ASSERT_TRUE(f.view().show(s));
    std::string seen;
    for (int page = 0; page < 10 && seen.find("after") == std::string::npos; ++page) {
        // Every row seen is followed by a bar, so seen and expected line up row by row.
        for (int y = page == 0 ? 2 : 0; y < 23; ++y) seen += f.row(y) + (y == 22 ? "" : "|");
        seen += "|";
        f.view().pageDown();
    }
    std::string expected;
    for (std::size_t i = 0; i < longLine.size(); i += 80) expected += longLine.substr(i, 80) + "|";
    EXPECT_EQ(seen.substr(0, expected.size()), expected);
    EXPECT_EQ(seen.substr(expected.size(), 6), "after|");
}

TEST(ArticleView, StopsAtTheRecordEndWithoutAFinalNewline) {
    Fixture f;
    MessageSummary first = f.add("one@x", "Subject: one\n\nlast words");
    f.add("two@x", "Subject: two\n\nsecond article\n");
    ASSERT_TRUE(f.view().show(first));
    // The record's length stops reading at "last words", so the next record's Subject is never
    // shown.
    EXPECT_EQ(f.row(2), "last words");
    EXPECT_EQ(f.row(3), "--End of article--(4 unread)");
    EXPECT_TRUE(f.view().atEnd());
}

TEST(ArticleView, MarksTheEndOnceAMessageIsShownToItsEnd) {
    Fixture f;
    // Two header rows and 30 lines are 32 rows, too many for the 23 of the first page.
    MessageSummary s = f.add("m@x", "Subject: m\n\n" + numberedLines(0, 30));
    ASSERT_TRUE(f.view().show(s));
    EXPECT_EQ(s.status, ' ');
    f.view().pageDown();  // the last page: marked without a further key
    EXPECT_EQ(s.status, 'R');
    EXPECT_EQ(f.endTexts, 1);
    f.view().pageUp();
    f.view().pageDown();
    // Going back, forward and home do not count the end again: endTextShown stays set until show
    // is called once more.
    f.view().home();
    f.view().pageDown();
    EXPECT_EQ(f.endTexts, 1);
    ASSERT_TRUE(f.view().show(s));  // shown again: a new reading
    f.view().pageDown();
    EXPECT_EQ(f.endTexts, 2);
}

TEST(ArticleView, EmptyRecordShowsOnlyTheEnd) {
    Fixture f;
    MessageSummary s = f.add("empty@x", "");
    ASSERT_TRUE(f.view().show(s));
    // A length of zero makes the first read return nothing, so the status row is row 0 and the
    // message counts as at its end.
    EXPECT_EQ(f.row(0), "--End of article--(4 unread)");
    EXPECT_TRUE(f.view().atEnd());
    f.view().pageDown();
    f.view().lineDown();
    EXPECT_EQ(f.row(0), "--End of article--(4 unread)");
}

TEST(ArticleView, FailedShowKeepsThePreviousMessage) {
    Fixture f;
    MessageSummary s = f.add("keep@x", "Subject: keep\n\nstill here\n");
    ASSERT_TRUE(f.view().show(s));
    MessageSummary missing;
    missing.messageId = "gone@x";
    // show returns before touching any state when the opener gives nothing, so the old message and
    // summary stay.
    EXPECT_FALSE(f.view().show(missing));
    EXPECT_EQ(f.view().current(), &s);
    f.view().draw();
    EXPECT_EQ(f.row(2), "still here");
}

TEST(OpenNewsMessage, ReportsWhatIsWrongInTheErrorBox) {
    struct Case {
        const char* why;
        std::function<void(Fixture&)> damage;
        std::string id;
        std::string text;  // %s: the spool file
    };
    const Case cases[] = {
        {"Message-ID not in the history", [](Fixture&) {}, "missing@x", "<missing@x> not found"},
        {"spool file missing", [](Fixture& f) { std::filesystem::remove(f.spoolFile()); }, "ok@x",
         "%s: not found"},
        {"record cut short",
         [](Fixture& f) {
             std::filesystem::resize_file(f.spoolFile(), std::filesystem::file_size(f.spoolFile()) - 3);
         },
         "ok@x", "%s: read error"},
        {"length word cut short", [](Fixture& f) { std::filesystem::resize_file(f.spoolFile(), 2); }, "ok@x",
         "%s: read error"},
    };
    for (const Case& c : cases) {
        Fixture f(120, 25);  // room for the whole path in the box
        f.add("ok@x", "Subject: ok\n\nbody\n");
        c.damage(f);
        f.openStore();
        std::string box;
        // The box's text is captured when the terminal is read, that is while the error box waits
        // for a key.
        f.t.term.onRead([&] { box = f.t.term.dump(); });
        MessageSummary s;
        s.messageId = c.id;
        EXPECT_FALSE(openNewsMessage(f.t.root, f.store, s)) << c.why;
        std::string expected = c.text;
        if (auto at = expected.find("%s"); at != std::string::npos) expected.replace(at, 2, f.spoolFile());
        EXPECT_NE(box.find(expected), std::string::npos) << c.why << "\n" << box;
        EXPECT_NE(box.find(" Error "), std::string::npos) << c.why;
    }
}

TEST(OpenNewsMessage, EveryPrefixOfTheSpoolFileOpensOnlyWholeRecords) {
    Fixture f;
    MessageSummary first = f.add("one@x", "first");
    MessageSummary second = f.add("two@x", "second\n");
    f.openStore();
    const std::string whole = bytesOf(f.spoolFile());
    for (std::size_t n = 0; n <= whole.size(); ++n) {
        writeBytes(f.spoolFile(), whole.substr(0, n));
        for (auto [summary, recordEnd] :
             {std::pair{&first, std::size_t(9)}, std::pair{&second, whole.size()}}) {
            const bool complete = n >= recordEnd;
            // Each failing open shows the error box, which takes this Esc; no keys left over means
            // exactly one box per failure and none per success.
            if (!complete) f.t.term.queueKey(KeyCode::Esc);  // for the error box
            std::optional<MessageStream> m = openNewsMessage(f.t.root, f.store, *summary);
            EXPECT_EQ(m.has_value(), complete) << *summary->messageId << " in a prefix of " << n;
            if (m) {
                EXPECT_EQ(std::size_t(m->start + m->length), recordEnd);
            }
        }
        EXPECT_EQ(f.t.term.pendingKeys(), 0u) << n;
    }
}

TEST(OpenNewsMessage, GivesTheArticleBytesOfItsRecord) {
    Fixture f;
    f.add("one@x", "first");
    MessageSummary s = f.add("two@x", "second\n");
    f.openStore();
    std::optional<MessageStream> m = openNewsMessage(f.t.root, f.store, s);
    ASSERT_TRUE(m);
    // The second article's text starts after the first record (4 + 5 bytes) and its own 4-byte
    // length word.
    EXPECT_EQ(m->start, 4 + 5 + 4);
    EXPECT_EQ(m->length, 7);
    std::fseek(m->file.get(), m->start, SEEK_SET);
    // Zeroing all 8 bytes leaves a terminator after the 7 read, as EXPECT_STREQ needs.
    char buf[8] = {};
    ASSERT_EQ(std::fread(buf, 1, 7, m->file.get()), 7u);
    EXPECT_STREQ(buf, "second\n");
}

}  // namespace
}  // namespace quib
