#include "reader/tui/screen.h"

#include <gtest/gtest.h>

#include "reader/tui/headless_backend.h"

namespace quib {
namespace {

TEST(Screen, PutStringIsCutAtTheRightEdge) {
    HeadlessBackend term(80, 25);
    Screen screen(term);
    screen.putString(77, 3, "abcdefghij", 0x1E);
    EXPECT_EQ(term.rowText(3, 76, 4), " abc");
    EXPECT_EQ(term.attributeAt(79, 3), 0x1E);
    EXPECT_EQ(term.attributeAt(76, 3), 0x07);
    // Nothing wrapped onto the next row.
    EXPECT_EQ(term.rowText(4, 0, 10), std::string(10, ' '));
}

TEST(Screen, WritesOutsideTheScreenAreDropped) {
    HeadlessBackend term(20, 5);
    Screen screen(term);
    screen.putString(-2, 0, "xyz", 0x07);  // only 'z' lands, at column 0
    screen.putString(0, 5, "below", 0x07);
    screen.putString(0, -1, "above", 0x07);
    screen.fill(18, 1, '#', 100, 0x07);
    screen.fill(3, 2, '#', 0, 0x07);
    screen.fill(3, 2, '#', -4, 0x07);
    EXPECT_EQ(term.rowText(0, 0, 3), "z  ");
    EXPECT_EQ(term.rowText(1, 17, 3), " ##");
    EXPECT_EQ(term.rowText(2), std::string(20, ' '));
}

TEST(Screen, SaveAndRestoreBringBackExactCells) {
    for (bool directVideo : {true, false}) {
        HeadlessBackend term(40, 10);
        Screen screen(term);
        screen.setDirectVideo(directVideo);
        screen.putString(5, 2, "hello", 0x1F);
        screen.putString(5, 3, "world", 0x4E);
        std::vector<Cell> saved = screen.saveRect(4, 2, 10, 3);
        ASSERT_EQ(saved.size(), 14u);
        screen.fill(0, 2, '*', 40, 0x70);
        screen.fill(0, 3, '*', 40, 0x70);
        screen.restoreRect(4, 2, 10, 3, saved);
        EXPECT_EQ(term.rowText(2, 3, 9), "* hello *");
        EXPECT_EQ(term.rowText(3, 3, 9), "* world *");
        EXPECT_EQ(term.attributeAt(5, 2), 0x1F);
        EXPECT_EQ(term.attributeAt(9, 3), 0x4E);
        EXPECT_EQ(term.attributeAt(4, 3), 0x07);
        EXPECT_EQ(term.attributeAt(11, 3), 0x70);
    }
}

TEST(Screen, CursorIsClampedAndVisibilityReported) {
    HeadlessBackend term(80, 25);
    Screen screen(term);
    screen.setCursor(100, -3);
    EXPECT_EQ(screen.getCursor(), (Point{79, 0}));
    EXPECT_TRUE(screen.showCursor(false));
    EXPECT_FALSE(screen.showCursor(false));
    screen.flush();
    EXPECT_EQ(term.cursor(), (Point{79, 0}));
    EXPECT_FALSE(term.cursorVisible());
}

TEST(Screen, ChangesAreShownWhenTheProgramWaitsForAKey) {
    HeadlessBackend term(80, 25);
    Screen screen(term);
    screen.flush();
    int before = term.presents();
    screen.putString(0, 0, "x", 0x07);
    screen.setCursor(4, 4);
    EXPECT_EQ(term.presents(), before);
    term.queueKey(KeyCode('q'));
    EXPECT_EQ(screen.readKey(), KeyCode('q'));
    EXPECT_EQ(term.presents(), before + 1);
    EXPECT_EQ(term.cursor(), (Point{4, 4}));
}

TEST(Screen, BiosOutputShowsEachWriteAtOnceWithTheCursorAfterIt) {
    HeadlessBackend term(80, 25);
    Screen screen(term);
    screen.setSpeechMode(true);
    screen.setCursor(0, 0);
    screen.flush();
    int before = term.presents();
    screen.biosOutput(true);
    screen.putString(44, 7, "You have mail", 0x07);
    EXPECT_EQ(term.presents(), before + 1);
    EXPECT_EQ(term.cursor(), (Point{57, 7}));
    screen.biosOutput(false);
    EXPECT_TRUE(screen.directVideo());
    // Outside speech mode biosOutput does nothing.
    screen.setSpeechMode(false);
    screen.biosOutput(true);
    EXPECT_TRUE(screen.directVideo());
}

TEST(Screen, EscapePressedConsumesTheKeyItFinds) {
    HeadlessBackend term(80, 25);
    Screen screen(term);
    EXPECT_FALSE(screen.escapePressed());  // nothing waiting: no wait either
    EXPECT_EQ(term.readsPastEnd(), 0);
    term.queueKeys({KeyCode('x'), KeyCode::Esc, KeyCode('y')});
    EXPECT_FALSE(screen.escapePressed());
    EXPECT_TRUE(screen.escapePressed());
    EXPECT_TRUE(screen.keyWaiting());
    EXPECT_TRUE(screen.keyWaiting());  // looking consumes nothing
    EXPECT_EQ(screen.readKey(), KeyCode('y'));
    EXPECT_FALSE(screen.keyWaiting());
}

TEST(Screen, ResizeRepaintsEverythingAndKeepsWaiting) {
    HeadlessBackend term(80, 25);
    Screen screen(term);
    screen.putString(0, 0, "kept", 0x07);
    term.queueResize();
    term.queueKey(KeyCode::F1);
    int invalidations = term.invalidations();
    EXPECT_EQ(screen.readKey(), KeyCode::F1);
    EXPECT_EQ(term.invalidations(), invalidations + 1);
    EXPECT_EQ(term.rowText(0, 0, 4), "kept");
}

}  // namespace
}  // namespace quib
