/*
 * Checks windows, the root window and the key help line against a headless backend, reading back
 * the cells, attributes and cursor it was given through rowText, attributeAt, cell and cursor.
 * Each test builds its own Desk, so no screen state carries from one test to the next. The fitting
 * tables give positions in the 80 by 25 screen's coordinates, traced by hand through the
 * PopupWindow constructor's move-then-shrink steps.
 */
#include "reader/tui/window.h"

#include <gtest/gtest.h>

#include "reader/tui/headless_backend.h"
#include "reader/tui/key_help_line.h"

namespace quib {
namespace {

// A screen, the colour palette and a RootWindow over it.
struct Desk {
    // Members start in declaration order, so the palette is set before root, which reads it.
    explicit Desk(int columns = 80, int rows = 25)
        : term(columns, rows), screen(term), root(screen, palette) {}
    HeadlessBackend term;
    Screen screen;
    Palette palette = Palette::colour();
    RootWindow root;
};

struct FitCase {
    const char* why;
    int x, y, width, height;
    bool framed;
    // Traced, "sticks out below": y 22, height 4, framed gives outer rows 21..26, shifted up 2 to
    // 19..24, text rows 20..23. "taller": y = (25 - 40) / 2 = -7, outer -8..33, shifted and
    // clamped to 0..24, text rows 1..23.
    int left, top, right, bottom;  // expected text area
};

const FitCase kFitCases[] = {
    {"centred framed 20x5", -1, -1, 20, 5, true, 30, 10, 49, 14},
    {"centred unframed 20x5", -1, -1, 20, 5, false, 30, 10, 49, 14},
    {"sticks out right: moved left, frame in column 79", 75, 3, 10, 2, true, 69, 3, 78, 4},
    {"sticks out below: moved up, frame on row 24", 5, 22, 10, 4, true, 5, 20, 14, 23},
    // Sticking out left or above, only that edge moves in: the window loses a column or row.
    {"frame left of and above the parent: edges move in", 0, 0, 10, 2, true, 1, 1, 9, 1},
    {"wider than the parent: as wide as it allows", 0, 3, 100, 2, true, 1, 3, 78, 4},
    {"taller than the parent: as tall as it allows", 3, -1, 10, 40, true, 3, 1, 12, 23},
    {"unframed full width at 0", 0, 24, 80, 1, false, 0, 24, 79, 24},
};

TEST(PopupWindow, FitsIntoItsParent) {
    for (const FitCase& c : kFitCases) {
        Desk d;
        PopupWindow w(d.root, c.x, c.y, c.width, c.height, c.framed ? &kSingleFrame : nullptr);
        EXPECT_EQ(w.left(), c.left) << c.why;
        EXPECT_EQ(w.top(), c.top) << c.why;
        EXPECT_EQ(w.right(), c.right) << c.why;
        EXPECT_EQ(w.bottom(), c.bottom) << c.why;
    }
}

TEST(PopupWindow, FitsIntoANarrowedRootWindow) {
    Desk d;
    // A centred 4-row popup in these 10 rows gets y = (10 - 4) / 2 = 3. The tall one's outer rows
    // 14..35 are clamped to 15, then shifted up past row 15 and clamped again, leaving text rows
    // 16..23.
    d.root.limitRows(-10);  // rows 15-24
    PopupWindow w(d.root, -1, -1, 20, 4, &kSingleFrame);
    EXPECT_EQ(w.top(), 15 + 3);
    PopupWindow tall(d.root, 0, 0, 10, 20, &kSingleFrame);
    EXPECT_EQ(tall.top(), 16);
    EXPECT_EQ(tall.bottom(), 23);
}

TEST(PopupWindow, DrawsItsFrameAndTitle) {
    Desk d;
    PopupWindow w(d.root, -1, -1, 20, 5, &kSingleFrame);
    w.setTitle(" Mail ");
    w.show();
    // Text area 30..49 by 10..14, so the frame spans columns 29..50 on rows 9 and 15; column 31 is
    // the title's first letter after its leading blank.
    EXPECT_EQ(d.term.rowText(9, 29, 22),
              "\xDA Mail \xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xC4\xBF");
    EXPECT_EQ(d.term.rowText(12, 29, 22), "\xB3" + std::string(20, ' ') + "\xB3");
    EXPECT_EQ(d.term.rowText(15, 29, 22), "\xC0" + std::string(20, '\xC4') + "\xD9");
    EXPECT_EQ(d.term.attributeAt(29, 9), d.palette[PaletteRole::WindowBorder]);
    EXPECT_EQ(d.term.attributeAt(31, 9), d.palette[PaletteRole::WindowTitle]);
    // The window and screen cursor are at the top-left of the text area.
    d.screen.flush();
    EXPECT_EQ(d.term.cursor(), (Point{30, 10}));
}

TEST(PopupWindow, HideRestoresEveryCellAndTheCursor) {
    Desk d;
    for (int y = 0; y < 25; ++y) {
        // Every cell gets its own character and attribute mix, so a restore that shifts or skips a
        // cell shows up.
        for (int x = 0; x < 80; ++x) d.screen.fill(x, y, 'a' + (x + y) % 26, 1, std::uint8_t(x * 7 + y));
    }
    d.screen.setCursor(3, 7);
    d.screen.showCursor(false);
    std::vector<Cell> before = d.screen.saveRect(0, 0, 79, 24);

    PopupWindow w(d.root, 70, 20, 20, 8, &kSingleFrame);  // pushed into the corner
    w.setTitle(" Title ");
    w.show();
    // Text, title and indicator all land inside the saved rectangle, so hide must put back cells
    // written after show too.
    w.moveTo(1, 1).putString("text");
    w.setPositionRange(0, 9);
    w.setPosition(3);
    EXPECT_TRUE(d.screen.isCursorVisible());
    w.hide();

    // Checked twice: the Screen's own cells and those the backend received.
    EXPECT_EQ(d.screen.saveRect(0, 0, 79, 24), before);
    for (int y = 0; y < 25; ++y) {
        for (int x = 0; x < 80; ++x) ASSERT_EQ(d.term.cell(x, y), before[y * 80 + x]) << x << "," << y;
    }
    EXPECT_EQ(d.screen.getCursor(), (Point{3, 7}));
    EXPECT_FALSE(d.screen.isCursorVisible());
}

TEST(PopupWindow, NestedWindowsHiddenInStackOrderRestoreTheScreen) {
    Desk d;
    d.root.moveTo(0, 0).putString("underneath");
    std::vector<Cell> before = d.screen.saveRect(0, 0, 79, 24);
    {
        PopupWindow outer(d.root, 0, 0, 30, 10, &kSingleFrame);
        outer.show();
        // Outer's text area is 1..29 by 1..9 after fitting, so inner's right frame sits in outer's
        // last column and its text ends one column before.
        PopupWindow inner(outer, 5, 5, 30, 10, &kSingleFrame);  // fitted into outer
        EXPECT_EQ(inner.right(), outer.right() - 1);
        inner.show();
        // Destruction hides inner first, then outer.
    }
    EXPECT_EQ(d.screen.saveRect(0, 0, 79, 24), before);
}

TEST(PopupWindow, TitleIsCutToTheWidth) {
    Desk d;
    PopupWindow w(d.root, 1, 1, 20, 3, &kSingleFrame);
    w.setTitle(std::string(50, 'T'));
    EXPECT_EQ(w.title(), std::string(20, 'T'));
    w.show();
    // The 23rd column is past the right corner and stays blank.
    EXPECT_EQ(d.term.rowText(0, 0, 23), "\xDA" + std::string(20, 'T') + "\xBF ");
}

struct IndicatorCase {
    long first, last, current;
    const char* text;
};

// Traced: 5..9 at 5 gives 1 * 100 / 5 = 20; 0..9 at 50 gives 510, clamped to 100.
const IndicatorCase kIndicatorCases[] = {
    {0, 99, 49, " 50%"}, {0, 99, 99, "100%"}, {0, 0, 0, "100%"},  // one line
    {0, 2, 0, " 33%"},   {0, -1, 0, "    "},                      // empty list
    {5, 9, 5, " 20%"},   {0, 9, 50, "100%"},  // out of range: kept inside the four columns
};

TEST(PopupWindow, PositionIndicatorShowsThePercentage) {
    for (const IndicatorCase& c : kIndicatorCases) {
        Desk d;
        PopupWindow w(d.root, 10, 5, 20, 5, &kSingleFrame);
        w.setRoles(PaletteRole::ListBorder, PaletteRole::ListTitle);
        w.show();
        w.setPositionRange(c.first, c.last);
        w.setPosition(c.current);
        // Four characters ending at the right column of the text area.
        EXPECT_EQ(d.term.rowText(10, 26, 5), std::string(c.text) + "\xD9") << c.first << " " << c.current;
        EXPECT_EQ(d.term.attributeAt(26, 10), d.palette[PaletteRole::ListTitle]);
    }
}

TEST(PopupWindow, NoIndicatorWhileHiddenOrWithoutFrame) {
    Desk d;
    PopupWindow w(d.root, 10, 5, 20, 5, &kSingleFrame);
    w.setPositionRange(0, 9);
    w.setPosition(4);
    PopupWindow plain(d.root, 10, 5, 20, 5, nullptr);
    plain.show();
    plain.setPositionRange(0, 9);
    plain.setPosition(4);
    // w was never shown and plain has no frame, so neither writes to row 10.
    EXPECT_EQ(d.term.rowText(10, 26, 4), "    ");
}

TEST(Window, PutCharsStopsAtTheTextAreaButPutStringOnlyAtTheScreen) {
    Desk d;
    PopupWindow w(d.root, 10, 5, 5, 2, nullptr);
    w.show();
    w.moveTo(3, 0).putChars('#', 10);
    // Window columns 10..14: from column 3, only two characters fit.
    EXPECT_EQ(d.term.rowText(5, 10, 7), "   ##  ");
    EXPECT_EQ(w.cursorX(), 5);
    w.moveTo(3, 1).putString("abcdef");
    // The string runs on to column 18, past the window, while the cursor stops at the width.
    EXPECT_EQ(d.term.rowText(6, 13, 6), "abcdef");
    EXPECT_EQ(w.cursorX(), 5);  // not past the width
}

TEST(Window, ClearToEndBlanksTheRestOfTheRowOnly) {
    Desk d;
    d.root.moveTo(0, 2).putString("0123456789");
    d.screen.setCursor(1, 1);
    // Unshown and without save-under, so writes go straight over the digits.
    PopupWindow w(d.root, 2, 2, 6, 1, nullptr);
    w.setSaveUnder(false);
    w.setAttribute(0x1F);
    // Without show: write into the window's rectangle directly.
    w.moveTo(2, 0);
    d.screen.setCursor(1, 1);
    w.clearToEnd();
    // Blanks columns 4..7, width 6 minus cursor 2.
    EXPECT_EQ(d.term.rowText(2, 0, 10), "0123    89");
    EXPECT_EQ(d.term.attributeAt(4, 2), 0x1F);
    EXPECT_EQ(w.cursorX(), 2);
    EXPECT_EQ(d.screen.getCursor(), (Point{1, 1}));
}

TEST(Window, PrintfFormatsIntoAtMost127Characters) {
    // 200 columns, so all 127 characters fit on one row; column 126 holds the last z.
    Desk d(200, 5);
    d.root.moveTo(0, 0).printf("%s=%d", "n", 42);
    EXPECT_EQ(d.term.rowText(0, 0, 5), "n=42 ");
    d.root.moveTo(0, 1).printf("%s", std::string(300, 'z').c_str());
    EXPECT_EQ(d.term.rowText(1, 126, 2), "z ");
}

TEST(RootWindow, HeightOptionKeepsTopOrBottomRows) {
    struct Case {
        int n, top, bottom;
    };
    // 24 and -1 are the largest kept counts, leaving rows 0..23 and row 24; 25, 0 and -25 leave
    // the whole screen.
    const Case cases[] = {{10, 0, 9},   {-10, 15, 24}, {25, 0, 24}, {0, 0, 24},
                          {-25, 0, 24}, {24, 0, 23},   {-1, 24, 24}};
    for (const Case& c : cases) {
        Desk d;
        d.root.limitRows(c.n);
        EXPECT_EQ(d.root.top(), c.top) << c.n;
        EXPECT_EQ(d.root.bottom(), c.bottom) << c.n;
        EXPECT_EQ(d.root.width(), 80);
    }
}

TEST(RootWindow, TurnsBrightBackgroundsOnForItsLife) {
    HeadlessBackend term;
    Screen screen(term);
    Palette palette = Palette::colour();
    {
        // Scoped so that the destructor has run before the last check.
        RootWindow root(screen, palette);
        EXPECT_TRUE(screen.brightBackground());
    }
    EXPECT_FALSE(screen.brightBackground());
}

TEST(KeyHelpLine, LaysOutCommandsAndExitTextInTheirColours) {
    Desk d;
    KeyHelpLine help(d.root);
    help.draw("~Enter~-Modify  ~Ins~-Add", "~Esc~-Quit");
    std::uint8_t plain = d.palette[PaletteRole::MenuText];
    std::uint8_t hot = d.palette[PaletteRole::MenuHotkey];
    // Leading blank, commands from the left, exit text ending one column before the right edge: 22
    // + 49 + 9 = 80 columns.
    EXPECT_EQ(d.term.rowText(24), " Enter-Modify  Ins-Add" + std::string(49, ' ') + "Esc-Quit ");
    const std::pair<int, std::uint8_t> attrs[] = {
        {0, plain},  {1, hot},  {5, hot},  {6, plain},  {16, hot},   {19, plain},
        {40, plain}, {71, hot}, {73, hot}, {74, plain}, {78, plain}, {79, plain},
    };
    for (auto [x, attr] : attrs) EXPECT_EQ(d.term.attributeAt(x, 24), attr) << "column " << x;
}

// On a narrow screen the commands that would reach the exit text are left
// out whole; the exit text stays at the right.
TEST(KeyHelpLine, NarrowScreensDropWholeCommandsBeforeTheExitText) {
    struct Case {
        int columns;
        std::string row;
    };
    const std::string commands = "~Space~-Next page  ~n~-Next article  ~K~-Kill thread";
    for (const Case& c : {
             // At 60 and 50 columns the two later commands are gone whole; at 33 every command is;
             // at 10 the exit text itself is cut with no leading blank.
             Case{80, " Space-Next page  n-Next article  K-Kill thread  q-Group list  Esc-Article list "},
             Case{60, " Space-Next page" + std::string(13, ' ') + "q-Group list  Esc-Article list "},
             Case{50, " Space-Next page   q-Group list  Esc-Article list "},
             Case{33, "  q-Group list  Esc-Article list "},
             Case{20, "   Esc-Article list "},
             Case{10, "Esc-Articl"},
         }) {
        Desk d(c.columns);
        KeyHelpLine help(d.root);
        // Screens of 20 columns or fewer get only the Esc exit text.
        help.draw(commands, c.columns > 20 ? "~q~-Group list  ~Esc~-Article list" : "~Esc~-Article list");
        EXPECT_EQ(d.term.rowText(24), c.row) << c.columns;
    }
}

TEST(KeyHelpLine, HidingBringsBackTheRowAndSwitchedOffDrawsNothing) {
    Desk d;
    d.root.moveTo(0, 24).putString("bottom row");
    {
        KeyHelpLine help(d.root);
        help.draw("~F1~-Help", "");
        EXPECT_EQ(d.term.rowText(24, 0, 8), " F1-Help");
    }
    EXPECT_EQ(d.term.rowText(24, 0, 10), "bottom row");
    d.root.setKeyHelpShown(false);
    KeyHelpLine help(d.root);
    help.draw("~F1~-Help", "~Esc~-Quit");
    EXPECT_EQ(d.term.rowText(24, 0, 10), "bottom row");
    EXPECT_FALSE(help.isShown());
}

TEST(KeyHelpLine, SitsOnTheLastRowOfANarrowedRootWindow) {
    Desk d;
    d.root.limitRows(10);
    KeyHelpLine help(d.root);
    help.draw("~q~-Quit", "");
    // limitRows(10) makes row 9 the root window's last row.
    EXPECT_EQ(d.term.rowText(9, 0, 7), " q-Quit");
}

}  // namespace
}  // namespace quib
