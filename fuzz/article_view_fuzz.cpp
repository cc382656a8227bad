// The article view over any stored message: a record of input bytes between
// other bytes of its spool file, shown on a headless screen of input size
// with input-chosen header rules, colours, character set and context
// lines, then paged about by input-chosen keys.  Besides not crashing and
// not drawing bytes from outside the record: a line down and up again gives
// the page seen before; paging back from the end gives the pages seen going
// forward; a page at any top row is that slice of the whole message drawn
// on one tall screen; and the end is marked read once per showing.
#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "fuzz/fuzz_util.h"
#include "reader/news/news.h"
#include "reader/tui/test_screen.h"

namespace {

// The message lies between these, so that a byte drawn from outside it
// shows as a character no other byte draws as (unless the message holds it).
constexpr std::string_view kBefore = "\n\x01\x01\n";
constexpr std::string_view kAfter = "\x02\x02\n";
// Rows of the screen the whole message is drawn on to compare pages with.
constexpr int kTallRows = 300;

bool showsOutsideBytes(const quib::TestScreen& t) {
    for (int y = 0; y < t.term.rows(); ++y)
        if (t.term.rowText(y).find_first_of("\x01\x02") != std::string::npos) return true;
    return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const int columns = 1 + in.byte() % 100;
    const int rows = 2 + in.byte() % 40;
    quib::Settings settings;
    settings.nextScreenContextLines = std::int16_t(std::int8_t(in.byte()));
    const std::uint8_t flags = in.byte();
    settings.charset = (flags & 3) == 1   ? quib::Charset::Iso8859_1
                       : (flags & 3) == 2 ? quib::Charset::Iso8859_8
                                          : quib::Charset::None;
    settings.headerMode = (flags & 4) ? quib::HeaderMode::Show : quib::HeaderMode::Hide;
    for (std::string_view name : fuzz::split(in.piece(24), " "))
        if (!name.empty()) settings.headerNames.emplace_back(name);
    if (std::string_view prefix = in.piece(8); !prefix.empty())
        settings.headerColors.push_back({std::string(prefix), in.byte()});
    const std::string_view keys = in.piece(48);
    const std::string_view message = in.rest();

    const bool checkOutside = message.find_first_of("\x01\x02") == std::string_view::npos;
    const std::string path = fuzz::scratchPath("spool");
    fuzz::writeFile(path, std::string(kBefore) + std::string(message) + std::string(kAfter));
    int endTexts = 0;
    // The end texts of a view are counted in `ends` (null: not counted).
    auto makeView = [&](quib::TestScreen& screen, int* ends) {
        return std::make_unique<quib::ArticleView>(
            screen.root, settings,
            [&](const quib::MessageSummary&) -> std::optional<quib::MessageStream> {
                quib::MessageStream stream;
                stream.file.reset(std::fopen(path.c_str(), "rb"));
                if (!stream.file) fuzz::fail("cannot open " + path);
                stream.start = long(kBefore.size());
                stream.length = long(message.size());
                return stream;
            },
            [ends](quib::MessageSummary&, bool first) {
                if (ends && first) ++*ends;
                return std::string("--End of article--");
            });
    };
    quib::TestScreen t(columns, rows);
    std::unique_ptr<quib::ArticleView> view = makeView(t, &endTexts);
    quib::MessageSummary summary;
    if (!view->show(summary)) fuzz::fail("show failed");
    bool allHeaders = false, rotated = false;
    for (char key : keys) {
        switch (std::uint8_t(key) % 8) {
            case 0:
                view->pageDown();
                break;
            case 1:
                view->pageUp();
                break;
            case 2:
                view->lineUp();
                break;
            case 3:
                view->home();
                break;
            case 4:
                view->toggleAllHeaders();
                allHeaders = !allHeaders;
                break;
            case 5:
                view->toggleRotation();
                rotated = !rotated;
                break;
            case 6:
                view->draw();
                break;
            case 7:
                if (!view->atEnd()) {
                    const std::string before = t.snapshot();
                    view->lineDown();
                    view->lineUp();
                    if (t.snapshot() != before) fuzz::fail("a line down and up changed the page");
                }
                view->lineDown();
                break;
        }
        if (checkOutside && showsOutsideBytes(t)) fuzz::fail("drew bytes outside the record");
    }
    if (endTexts > 1) fuzz::fail("the end marked read twice in one showing");

    // The whole message on one tall screen, when it fits there: every page
    // is a slice of it.
    quib::TestScreen tall(columns, 2 + kTallRows);
    std::unique_ptr<quib::ArticleView> whole = makeView(tall, nullptr);
    quib::MessageSummary wholeSummary;
    if (!whole->show(wholeSummary)) fuzz::fail("show failed");
    if (allHeaders) whole->toggleAllHeaders();
    if (rotated) whole->toggleRotation();
    const int textRows = std::max(1, rows - 2);  // the key help line and the status row
    auto expectSlice = [&](long top, const char* how) {
        if (!whole->atEnd()) return;
        for (int y = 0; y < textRows && top + y < kTallRows; ++y)
            for (int x = 0; x < columns; ++x)
                if (t.term.cell(x, y) != tall.term.cell(x, int(top) + y))
                    fuzz::fail(std::string(how) + ": top " + std::to_string(top) + " row " +
                               std::to_string(y) + " is not the whole message's");
    };

    view->home();
    std::vector<std::string> pages{t.snapshot()};
    expectSlice(0, "first page");
    while (!view->atEnd()) {
        view->pageDown();
        pages.push_back(t.snapshot());
        if (pages.size() > message.size() + 2) fuzz::fail("paging forward never reaches the end");
    }
    if (endTexts != 1) fuzz::fail("the end shown but not marked read once");
    for (std::size_t i = pages.size() - 1; i-- > 0;) {
        view->pageUp();
        if (t.snapshot() != pages[i]) fuzz::fail("paging back gave another page " + std::to_string(i));
    }
    if (whole->atEnd()) {
        view->home();
        for (long top = 0; !view->atEnd(); ++top) {
            expectSlice(top, "line by line");
            view->lineDown();
        }
    }
    return 0;
}
