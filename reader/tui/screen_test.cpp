/*
 * Tests the Screen against a HeadlessBackend that records cells, presents, invalidations and
 * pending keys. They cover clipping of writes at every edge, exact save and restore with direct
 * video on and off, cursor clamping and visibility, changes that are presented only when the
 * program waits or writes with direct video off, escapePressed consuming the key it finds,
 * repainting on resize, and the size a Screen takes when it is made. A table of cases drives
 * waitForUsableSize through a terminal that is already large enough, resizes that are still too
 * small, Esc, and a request to end.
 */
#include "reader/tui/screen.h"

#include <gtest/gtest.h>

#include <csignal>
#include <string>

#include "reader/tui/headless_backend.h"

namespace quib {
namespace {

TEST(Screen, PutStringIsCutAtTheRightEdge) {
    HeadlessBackend term(80, 25);
    Screen screen(term);
    screen.putString(77, 3, "abcdefghij", 0x1E);
    // Columns 77-79 get "abc" in 1Eh; column 76 keeps its blank in 07h, and the other seven bytes
    // are dropped.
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
    // The fill is clipped from 18 + 100 down to the 20-column width, so only columns 18 and 19
    // change.
    EXPECT_EQ(term.rowText(1, 17, 3), " ##");
    // Counts of zero and below write nothing.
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
        // The rectangle is 7 columns by 2 rows, so 14 cells.
        ASSERT_EQ(saved.size(), 14u);
        screen.fill(0, 2, '*', 40, 0x70);
        screen.fill(0, 3, '*', 40, 0x70);
        screen.restoreRect(4, 2, 10, 3, saved);
        // Columns 4 and 10 were blanks when saved and come back as blanks; columns 3 and 11 keep
        // the '*' fill in 70h.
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
    // showCursor returns the previous visibility: true the first time, false the second.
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
    // Writes and cursor moves are held back with direct video on.
    EXPECT_EQ(term.presents(), before);
    term.queueKey(KeyCode('q'));
    EXPECT_EQ(screen.readKey(), KeyCode('q'));
    // readKey's pump flushes once before it reads, giving exactly one present, with the cursor
    // where setCursor put it.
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
    // With direct video off the write is presented at once and the cursor lands after it: 44 + 13
    // = 57.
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
    // No backend read went past the queued input, so escapePressed did not wait.
    EXPECT_EQ(term.readsPastEnd(), 0);
    term.queueKeys({KeyCode('x'), KeyCode::Esc, KeyCode('y')});
    // 'x' is read and lost; the next call finds Esc.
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
    // One queued resize means one invalidation, and the text written before it is sent again.
    EXPECT_EQ(term.invalidations(), invalidations + 1);
    EXPECT_EQ(term.rowText(0, 0, 4), "kept");
}

TEST(Screen, TakesTheTerminalSizeFoundWhenMade) {
    HeadlessBackend term(80, 25);
    term.queueResize(100, 30);
    term.queueKey(KeyCode('x'));
    {
        Screen before(term);
        EXPECT_EQ(before.readKey(), KeyCode('x'));
        // The layout stays; the larger terminal shows it whole.
        EXPECT_EQ(before.columns(), 80);
        before.putString(0, 24, "last row", 0x07);
        before.flush();
        EXPECT_EQ(term.rowText(24, 0, 8), "last row");
    }
    Screen after(term);
    EXPECT_EQ(after.columns(), 100);
    EXPECT_EQ(after.rows(), 30);
}

// A terminal too small at start is waited on; the Screen made afterwards
// gets the size it was made.
struct SizeWaitCase {
    const char* why;
    int columns, rows;  // at start
    void (*queue)(HeadlessBackend&);
    SizeWait expected;
    int columnsAfter, rowsAfter;
};
// Each case gives the start size, the input to queue, the expected result and the backend size
// afterwards, with a minimum of 20x5.
const SizeWaitCase kSizeWaits[] = {
    {"large enough: nothing read or drawn", 20, 5, [](HeadlessBackend& t) { t.queueKey(KeyCode('k')); },
     SizeWait::Usable, 20, 5},
    {"keys ignored, a resize still too small, then one large enough", 1, 1,
     [](HeadlessBackend& t) {
         t.queueKeys({KeyCode('x'), KeyCode::Enter});
         // 19x40 is too narrow and 80x4 too short, so the notice is redrawn both times before
         // 80x25 passes.
         t.queueResize(19, 40);
         t.queueResize(80, 4);
         t.queueResize(80, 25);
         t.queueKey(KeyCode('k'));
     },
     SizeWait::Usable, 80, 25},
    {"Esc leaves", 10, 3,
     [](HeadlessBackend& t) {
         t.queueResize(15, 4);
         t.queueKeys({KeyCode::Esc, KeyCode('k')});
     },
     SizeWait::Left, 15, 4},
    {"a request to end", 10, 3, [](HeadlessBackend& t) { t.queueQuit(SIGTERM); }, SizeWait::Quit, 10, 3},
};

TEST(Screen, WaitsForATerminalLargeEnoughToLayOut) {
    for (const SizeWaitCase& c : kSizeWaits) {
        SCOPED_TRACE(c.why);
        HeadlessBackend term(c.columns, c.rows);
        c.queue(term);
        std::string firstPicture;
        // Records what the terminal showed at the first read, i.e. the first notice drawn.
        term.onRead([&] {
            if (firstPicture.empty()) firstPicture = term.dump();
        });
        EXPECT_EQ(waitForUsableSize(term, 20, 5), c.expected);
        EXPECT_EQ(term.columns(), c.columnsAfter);
        EXPECT_EQ(term.rows(), c.rowsAfter);
        if (c.expected == SizeWait::Quit) continue;
        if (c.columns >= 20 && c.rows >= 5) {
            // A terminal large enough from the start is neither drawn on nor presented.
            EXPECT_EQ(term.presents(), 0);
            EXPECT_EQ(term.rowText(0), std::string(20, ' '));
        } else if (c.columns >= 10) {
            // On the 10-column start the notice breaks at blanks into "The", "terminal" and "is
            // too".
            EXPECT_EQ(firstPicture.substr(0, 19), "The\nterminal\nis too") << firstPicture;
        }
        // The key after the wait is left for the program.
        EXPECT_EQ(term.pendingKeys(), 1u);
        if (c.expected != SizeWait::Usable) continue;
        // A Screen made after a Usable wait takes the size the wait ended on and reads the
        // leftover 'k'.
        Screen screen(term);
        EXPECT_EQ(screen.columns(), c.columnsAfter);
        EXPECT_EQ(screen.rows(), c.rowsAfter);
        EXPECT_EQ(screen.readKey(), KeyCode('k'));
    }
}

}  // namespace
}  // namespace quib
