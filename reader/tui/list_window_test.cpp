/*
 * Tests drive a ListWindow over a RefArray of Line objects on a TestScreen, pressing keys with
 * handleKey and then reading the selection state and the terminal cells. The list is built while
 * the array is still empty, so Started re-counts with updateCount, shows the window and calls home
 * before each test acts. The run tests use ListFixture alone, because run shows and hides the
 * window itself and takes its keys from the terminal queue instead of from press. Rows are read
 * relative to the list's top and left, so no assertion depends on where the frame lands.
 */
#include "reader/tui/list_window.h"

#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/tui/test_screen.h"

namespace quib {
namespace {

// Its line in the list is its text, returned through whatever view the LineBuffer gives back after
// assign.
struct Line : RefObject {
    explicit Line(std::string t) : text(std::move(t)) {}
    std::string_view lineText(LineBuffer& buffer) const override { return buffer.assign(text); }
    std::string text;
};

// Lines "item 000", "item 001", ...
void fillItems(RefArray& array, int count) {
    // Three-digit numbers keep every line the same length and sorted as text, so a typed prefix
    // such as "item 099" matches exactly one item.
    char text[16];
    for (int i = 0; i < count; ++i) {
        std::snprintf(text, sizeof text, "item %03d", i);
        array.addItem(*new Line(text));
    }
}

struct ListFixture {
    // The list is the last member, so t and items are built before its constructor takes the
    // source reference; it counts the items then, while the array is still empty.
    ListFixture(int count, int rows) : list(t.root, 1, 1, 40, rows, items) { fillItems(items, count); }
    ListFixture(std::vector<std::string> lines, int rows) : list(t.root, 1, 1, 40, rows, items) {
        for (const std::string& l : lines) items.addItem(*new Line(l));
    }
    // Keys the list hands back are dropped; tests that check the returned key call handleKey
    // themselves.
    void press(std::initializer_list<KeyCode> keys) {
        for (KeyCode k : keys) (void)list.handleKey(k);
    }
    // What the list shows on row r, without the leading blank.
    std::string row(int r) const { return t.term.rowText(list.top() + r, list.left() + 1, 8); }
    // The cast holds only because every item added is a Line; on an empty list current() is
    // NOOBJECT, so this must not be called there.
    std::string selectedText() { return static_cast<Line&>(list.current()).text; }

    TestScreen t;
    RefArray items;
    ListWindow list;
};

// The items must exist before the list counts them.
struct Started : ListFixture {
    Started(int count, int rows) : ListFixture(count, rows) {
        list.updateCount();
        list.show();
        list.home();
    }
    Started(std::vector<std::string> lines, int rows) : ListFixture(std::move(lines), rows) {
        list.updateCount();
        list.show();
        list.home();
    }
};

// With 10 rows and 50 items, the first PgDn moves from home to the bottom row (item 9) and each
// further one moves a whole page, to 19 and then 29. Five Ups leave 24 on row 4; PgDn then only
// moves down to row 9 (item 29), and the next one scrolls to show 30-39.
TEST(ListWindow, PageDownFromMidPageGoesToTheBottomRowThenAWholePage) {
    Started f(50, 10);
    f.press({KeyCode::PgDn, KeyCode::PgDn, KeyCode::PgDn});  // items 20-29 shown, 29 selected
    f.press({KeyCode::Up, KeyCode::Up, KeyCode::Up, KeyCode::Up, KeyCode::Up});
    ASSERT_EQ(f.list.selectedIndex(), 24);
    ASSERT_EQ(f.list.selectedRow(), 4);
    EXPECT_EQ(f.row(0), "item 020");

    f.press({KeyCode::PgDn});
    EXPECT_EQ(f.list.selectedIndex(), 29);
    EXPECT_EQ(f.list.selectedRow(), 9);
    EXPECT_EQ(f.row(0), "item 020");
    f.press({KeyCode::PgDn});
    EXPECT_EQ(f.list.selectedIndex(), 39);
    EXPECT_EQ(f.list.selectedRow(), 9);
    EXPECT_EQ(f.row(0), "item 030");
    EXPECT_EQ(f.row(9), "item 039");
    EXPECT_EQ(f.selectedText(), "item 039");
}

// PgUp from row 4 first goes to row 0 (item 20) without scrolling, CtrlY then moves one page back
// to 10, and of the last two PgUps the second finds item 0 already selected.
TEST(ListWindow, PageUpFromMidPageGoesToTheTopRowThenAWholePage) {
    Started f(50, 10);
    f.press({KeyCode::PgDn, KeyCode::PgDn, KeyCode::PgDn});
    f.press({KeyCode::Up, KeyCode::Up, KeyCode::Up, KeyCode::Up, KeyCode::Up});
    f.press({KeyCode::PgUp});
    EXPECT_EQ(f.list.selectedIndex(), 20);
    EXPECT_EQ(f.list.selectedRow(), 0);
    f.press({KeyCode::CtrlY});
    EXPECT_EQ(f.list.selectedIndex(), 10);
    EXPECT_EQ(f.list.selectedRow(), 0);
    EXPECT_EQ(f.row(0), "item 010");
    f.press({KeyCode::PgUp, KeyCode::PgUp});  // stops at the first item
    EXPECT_EQ(f.list.selectedIndex(), 0);
    EXPECT_EQ(f.row(0), "item 000");
}

// For 3 items in 10 rows, End leaves item 2 on row 2 under item 0; for 50 items it shows 40-49
// with item 49 on row 9. The expected text is built from tens and ones digits, which holds for
// indices under 100.
TEST(ListWindow, EndSelectsTheLastItemOnShortAndLongLists) {
    struct Case {
        int count;
        int index, row;
        const char* topLine;
    };
    const Case cases[] = {
        {3, 2, 2, "item 000"},    // fewer items than rows: the item's own row
        {50, 49, 9, "item 040"},  // a full last page
    };
    for (const Case& c : cases) {
        Started f(c.count, 10);
        f.press({KeyCode::End});
        EXPECT_EQ(f.list.selectedIndex(), c.index) << c.count;
        EXPECT_EQ(f.list.selectedRow(), c.row) << c.count;
        EXPECT_EQ(f.row(0), c.topLine) << c.count;
        EXPECT_EQ(f.selectedText(), "item 0" + std::to_string(c.index / 10) + std::to_string(c.index % 10));
        f.press({KeyCode::Home});
        EXPECT_EQ(f.list.selectedIndex(), 0);
    }
}

// Up on the first row still leaves row 0 in the selected attribute, and after moving to row 2 the
// row above is drawn in the other one.
TEST(ListWindow, UpOnTheFirstAndDownOnTheLastChangeNothing) {
    Started f(3, 10);
    f.press({KeyCode::Up, KeyCode::CtrlP});
    EXPECT_EQ(f.list.selectedIndex(), 0);
    EXPECT_EQ(f.t.term.attributeAt(f.list.left() + 1, f.list.top()), 0x20);  // still drawn selected
    f.press({KeyCode::Down, KeyCode::CtrlN, KeyCode::Down, KeyCode::Down});
    EXPECT_EQ(f.list.selectedIndex(), 2);
    EXPECT_EQ(f.list.selectedRow(), 2);
    EXPECT_EQ(f.t.term.attributeAt(f.list.left() + 1, f.list.top() + 2), 0x20);
    EXPECT_EQ(f.t.term.attributeAt(f.list.left() + 1, f.list.top() + 1), 0x02);
}

// With 5 rows, four Downs reach the bottom row and the fifth scrolls one line: item 1 on top and
// item 5 on row 4.
TEST(ListWindow, DownOnTheBottomRowScrollsByOneLine) {
    Started f(20, 5);
    f.press({KeyCode::Down, KeyCode::Down, KeyCode::Down, KeyCode::Down, KeyCode::Down});
    EXPECT_EQ(f.list.selectedIndex(), 5);
    EXPECT_EQ(f.list.selectedRow(), 4);
    EXPECT_EQ(f.row(0), "item 001");
    EXPECT_EQ(f.row(4), "item 005");
}

// End first moves the selection away from the start, so finding "Comp.os" shows the search begins
// at the first item and ignores case. The match is drawn on row 0. "x" would make "cOmp.lx", which
// matches nothing, so it is not kept. The cursor sits at column 7, one blank plus six typed
// characters. Two Backspaces give "cOmp", whose first match is "Comp.os" again.
TEST(ListWindow, TypingSelectsTheFirstLineWithThatBeginning) {
    Started f({"alt.test", "Comp.os", "comp.lang.c", "misc.misc", "rec.music"}, 3);
    f.press({KeyCode::End});
    f.press({KeyCode('c'), KeyCode('O')});
    EXPECT_EQ(f.list.typedText(), "cO");
    EXPECT_EQ(f.selectedText(), "Comp.os");  // the search starts at the first item
    EXPECT_EQ(f.list.selectedRow(), 0);
    EXPECT_EQ(f.row(0), "Comp.os ");

    f.press({KeyCode('m'), KeyCode('p'), KeyCode('.'), KeyCode('l')});
    EXPECT_EQ(f.selectedText(), "comp.lang.c");
    f.press({KeyCode('x')});  // no line goes on like that: dropped
    EXPECT_EQ(f.list.typedText(), "cOmp.l");
    EXPECT_EQ(f.selectedText(), "comp.lang.c");
    EXPECT_EQ(f.t.screen.getCursor(), (Point{f.list.left() + 7, f.list.top()}));  // just after "cOmp.l"

    f.press({KeyCode::Backspace, KeyCode::Backspace});
    EXPECT_EQ(f.list.typedText(), "cOmp");
    EXPECT_EQ(f.selectedText(), "Comp.os");
}

// Backspace with nothing typed and F1, which has no binding, come back to the caller; "z" is used
// up even though it matched nothing and is not kept.
TEST(ListWindow, BackspaceWithNothingTypedGoesBackToTheCaller) {
    Started f(5, 5);
    EXPECT_EQ(f.list.handleKey(KeyCode::Backspace), KeyCode::Backspace);
    EXPECT_EQ(f.list.handleKey(KeyCode::F1), KeyCode::F1);
    EXPECT_EQ(f.list.handleKey(KeyCode('z')), std::nullopt);  // typed, but matched nothing
    EXPECT_EQ(f.list.typedText(), "");
    EXPECT_EQ(f.list.handleKey(KeyCode::Down), std::nullopt);
}

// The indicator is read from the four cells of the frame row below the text area that end at
// right().
TEST(ListWindow, PositionIndicatorShowsTheSelectedShare) {
    Started f(200, 10);
    for (char c : std::string("item 099")) f.press({KeyCode(c)});
    ASSERT_EQ(f.list.selectedIndex(), 99);
    EXPECT_EQ(f.t.term.rowText(f.list.bottom() + 1, f.list.right() - 3, 4), " 50%");
}

// On an empty list no key moves the selection, row 0 is not in the selected attribute, the
// indicator is blank, and run gives NOOBJECT even after Enter.
TEST(ListWindow, EmptyListDrawsNoBarAndReturnsTheNullObject) {
    Started f(0, 5);
    f.press({KeyCode::Down, KeyCode::End, KeyCode::PgDn, KeyCode::Up, KeyCode('a')});
    EXPECT_EQ(f.list.selectedIndex(), 0);
    EXPECT_EQ(f.t.term.attributeAt(f.list.left() + 1, f.list.top()), 0x02);
    EXPECT_EQ(f.t.term.rowText(f.list.bottom() + 1, f.list.right() - 3, 4), "    ");
    f.t.term.queueKeys({KeyCode::Enter});
    EXPECT_TRUE(isNoObject(f.list.run()));
}

// Without Started the list is never shown before run, so the snapshots compare the screen before
// and after run shows and hides it.
TEST(ListWindow, RunReturnsTheChosenItemOrTheNullObjectAndRestoresTheScreen) {
    ListFixture f(30, 10);
    f.list.updateCount();
    f.t.fillPattern();
    std::string before = f.t.snapshot();
    f.t.term.queueKeys({KeyCode::Down, KeyCode::Down, KeyCode::Enter});
    RefObject& chosen = f.list.run();
    EXPECT_EQ(static_cast<Line&>(chosen).text, "item 002");
    EXPECT_EQ(f.t.snapshot(), before);

    f.t.term.queueKeys({KeyCode::Down, KeyCode::Esc});
    EXPECT_TRUE(isNoObject(f.list.run()));
    EXPECT_EQ(f.t.snapshot(), before);
}

// Cases run in order, each on the page the previous one left: 15 lies on page 10-19 and keeps row
// 5, 40 lies below it and goes to row 9, and 3 lies above the new page 31-40 and goes to row 0.
// The iterator is stepped by hand to the index, because setCurrent takes both and does not draw.
TEST(ListWindow, SetCurrentPlacesTheRowByThePageShownNow) {
    Started f(100, 10);
    f.press({KeyCode::PgDn, KeyCode::PgDn});  // items 10-19, 19 selected on row 9
    struct Case {
        std::int32_t index;
        std::int32_t row;
    };
    const Case cases[] = {{15, 5}, {40, 9}, {3, 0}};
    for (const Case& c : cases) {
        auto it = f.items.makeIterator();
        for (int i = 0; i < c.index; ++i) it->stepForward();
        f.list.setCurrent(std::move(it), c.index);
        EXPECT_EQ(f.list.selectedRow(), c.row) << c.index;
        f.list.redraw();
        EXPECT_EQ(f.row(c.row), "item 0" + std::to_string(c.index / 10) + std::to_string(c.index % 10));
    }
}

// The cell just past right() still holds the frame edge, so the 200-character line was cut at the
// text area.
TEST(ListWindow, LongLinesStopAtTheFrame) {
    Started f({std::string(200, 'w')}, 3);
    EXPECT_EQ(f.t.term.cell(f.list.right() + 1, f.list.top()).ch, 0xB3);  // the right frame edge
}

// End selects item 9 with items 5-9 shown. Removing items 9 and 8 leaves 8 items, and updateCount
// moves the selection to item 7, the new last. It lands on row 2 because item 5 stays on the top
// row.
TEST(ListWindow, UpdateCountFollowsRemovedItems) {
    Started f(10, 5);
    f.press({KeyCode::End});
    f.items.removeItem(f.list.current());
    f.items.removeItem(f.items.at(8));
    f.list.updateCount();
    f.list.redraw();
    EXPECT_EQ(f.list.itemCount(), 8);
    EXPECT_EQ(f.selectedText(), "item 007");
    EXPECT_EQ(f.row(2), "item 007");
}

}  // namespace
}  // namespace quib
