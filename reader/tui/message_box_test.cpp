/*
 * Tests show the error box and the notice box on an 80-by-25 TestScreen. They read each box
 * through onRead while it waits for its key, then compare snapshots to check that the screen, and
 * for the error box the cursor, come back unchanged.
 */
#include "reader/tui/message_box.h"

#include <string>

#include <gtest/gtest.h>

#include "reader/tui/test_screen.h"

namespace quib {
namespace {

// Centring 70 by 3 in 80 by 25 gives text columns 5-74 and rows 11-13 inside the frame; moveTo(1,
// 1) puts the text at column 6 of row 12, and the frame's top row is 10.
TEST(ReportError, ShowsTheTextInTheMiddleOfThe80By25Screen) {
    TestScreen t;
    MessageWindow box(t.root);
    std::string top, middle;
    std::uint8_t textAttr = 0;
    t.term.onRead([&] {
        top = t.term.rowText(10, 4, 10);
        middle = t.term.rowText(12, 6, 29);
        textAttr = t.term.attributeAt(6, 12);
    });
    t.term.queueKeys({KeyCode('x')});
    reportError(box, "Cannot write file %s", "/tmp/letter");
    EXPECT_EQ(top, "\xda Error \xc4\xc4");  // " Error " right after the top-left corner
    EXPECT_EQ(middle, "Cannot write file /tmp/letter");
    EXPECT_EQ(textAttr, 0x4F);
    EXPECT_EQ(t.term.pendingKeys(), 0u);
}

// The cursor position and its hidden state are checked as well as the cells.
TEST(ReportError, LeavesTheScreenAndCursorAsTheyWere) {
    TestScreen t;
    MessageWindow box(t.root);
    t.fillPattern();
    t.screen.setCursor(3, 4);
    t.screen.showCursor(false);
    std::string before = t.snapshot();
    t.term.queueKeys({KeyCode::Enter});
    reportError(box, "pack failed: %s", "zip: not found");
    EXPECT_EQ(t.snapshot(), before);
    EXPECT_EQ(t.screen.getCursor(), (Point{3, 4}));
    EXPECT_FALSE(t.screen.isCursorVisible());
}

// The 200 m's are first cut to 79 characters, then to the 69 cells left after moveTo(1, 1): "<"
// and 68 m's. Column 75 is the frame, and column 76 keeps the pattern.
TEST(ReportError, OverlongTextStaysInsideTheBox) {
    TestScreen t;
    MessageWindow box(t.root);
    t.fillPattern();
    std::string before = t.snapshot();
    std::string row;
    t.term.onRead([&] { row = t.term.rowText(12); });
    t.term.queueKeys({KeyCode::Esc});
    reportError(box, "<%s> not found", std::string(200, 'm').c_str());
    EXPECT_EQ(row.substr(6, 69), "<" + std::string(68, 'm'));
    EXPECT_EQ(row[75], '\xb3');                      // the right frame edge
    EXPECT_EQ(row[76], before[(12 * 80 + 76) * 2]);  // untouched beyond it
    EXPECT_EQ(t.snapshot(), before);
}

// For 15 characters the box is n + 4 = 19 wide and 4 high, centred at columns 30-48 and rows
// 10-13. The text starts at column 32 of row 11, and " OK " at (19 / 2 - 2) = 7 in the last row,
// column 37.
TEST(Notify, SizesTheBoxToTheTextAndCentresTheButton) {
    TestScreen t;
    std::string text, button;
    std::uint8_t buttonAttr = 0;
    t.term.onRead([&] {
        text = t.term.rowText(11, 29, 21);
        button = t.term.rowText(13, 30, 19);
        buttonAttr = t.term.attributeAt(37, 13);
    });
    t.term.queueKeys({KeyCode::Space});
    notify(t.root, "Folder is empty");  // 15 characters: a 19-by-4 box at columns 30-48
    EXPECT_EQ(text, "\xb3  Folder is empty  \xb3");
    EXPECT_EQ(button,
              std::string(7, ' ') + " OK " + std::string(8, ' '));  // " OK " from column 7 of the last row
    EXPECT_EQ(button.size(), 19u);
    EXPECT_EQ(buttonAttr, 0x30);
    EXPECT_EQ(t.term.beeps(), 0);
}

// The frameless box is the full width of row 24: a blank, the 14 characters, two blanks and " OK "
// fill 21 cells, and column 21 is the box's unwritten cell.
TEST(Notify, SpeechModeBeepsAndUsesTheLastRow) {
    TestScreen t;
    t.screen.setSpeechMode(true);
    t.fillPattern();
    std::string before = t.snapshot();
    std::string last, above;
    t.term.onRead([&] {
        last = t.term.rowText(24, 0, 22);
        above = t.snapshot();
    });
    t.term.queueKeys({KeyCode::Space});
    noMatchNotice(t.root);
    EXPECT_EQ(last, " No match found   OK  ");
    EXPECT_EQ(above.substr(0, 24 * 80 * 2), before.substr(0, 24 * 80 * 2));  // nothing above the last row
    EXPECT_EQ(t.term.beeps(), 1);
    EXPECT_EQ(t.snapshot(), before);
}

// After the root is limited to 10 rows, the notice is centred in rows 0-9 ((10 - 4) / 2 = 3, frame
// rows 2-7), while the error box, made before the limit, is centred on all 25 rows. Columns 29 and
// 4 hold the left frame edges of the two boxes.
TEST(MessageBoxes, WithAShortRootTheErrorBoxStaysCentredOnTheScreen) {
    TestScreen t;
    MessageWindow box(t.root);  // made before -h narrows the root
    t.root.limitRows(10);
    int noticeTop = -1, errorTop = -1;
    t.term.onRead([&] {
        for (int y = 0; y < 25; ++y) {
            if (t.term.cell(29, y).ch == 0xDA && noticeTop < 0) noticeTop = y;
            if (t.term.cell(4, y).ch == 0xDA && errorTop < 0) errorTop = y;
        }
    });
    t.term.queueKeys({KeyCode::Esc});
    notify(t.root, "Folder is empty");
    EXPECT_EQ(noticeTop, 2);  // a 4-row box centred in rows 0-9: frame rows 2-7
    t.term.queueKeys({KeyCode::Esc});
    reportError(box, "Cannot write file %s", "x");
    EXPECT_EQ(errorTop, 10);  // frame rows 10-14 of the whole screen
}

}  // namespace
}  // namespace quib
