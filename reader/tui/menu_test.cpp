/*
 * Tests run a Menu built from the five send items through its modal loop. Keys come from
 * queueKeys, and onRead callbacks inspect the screen each time the loop reads a key, while the
 * menu is up. Actions log their names in the fixture, and only Send and Sign close the menu, so
 * every other key sequence must end with Esc or with one of those two.
 */
#include "reader/tui/menu.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/tui/test_screen.h"

namespace quib {
namespace {

// The send menu as the compose screens build it; actions log their names.
struct SendMenu {
    // defs is declared before menu, so the items the Menu constructor copies exist first; each
    // action captures this to append to log.
    explicit SendMenu(TestScreen& t)
        : defs{
              {"~Check spelling", [this](Menu&) { log.push_back("spell"); }},
              {"~Edit", [this](Menu&) { log.push_back("edit"); }},
              {"~Send",
               [this](Menu& m) {
                   log.push_back("send");
                   m.closeMenu();
               }},
              {"S~ign and send",
               [this](Menu& m) {
                   log.push_back("sign");
                   m.closeMenu();
               }},
              {"E~ncrypt and send", {}},
          },
          menu(t.root, 1, 1, defs) {}

    std::vector<std::string> log;
    std::vector<MenuItemDef> defs;
    Menu menu;
};

// onRead fires on every read, and the guard keeps the checks to the first one. Row top + 3 holds
// the fourth item, and its hot key "i" is in column 3, after the blank and "S".
TEST(Menu, DrawsLabelsWithoutTildesAndHotKeysInTheirColour) {
    TestScreen t;
    SendMenu m(t);
    int row = -1;
    t.term.onRead([&] {
        if (row >= 0) return;
        row = m.menu.top() + 3;
        EXPECT_EQ(m.menu.left(), 1);
        EXPECT_EQ(m.menu.width(), 18);  // "Encrypt and send" and a blank either side
        EXPECT_EQ(t.term.rowText(row, 1, 18), " Sign and send    ");
        EXPECT_EQ(t.term.attributeAt(2, row), 0x70);           // 'S' in menu-text
        EXPECT_EQ(t.term.attributeAt(3, row), 0x74);           // 'i', the hot key
        EXPECT_EQ(t.term.attributeAt(1, m.menu.top()), 0x20);  // the current item
        EXPECT_EQ(t.term.attributeAt(2, m.menu.top()), 0x24);  // its hot key 'C'
        EXPECT_EQ(t.term.attributeAt(3, m.menu.top()), 0x20);
        EXPECT_EQ(t.term.cell(0, 0).ch, 0xDA);  // the frame sits in the top-left corner
    });
    t.term.queueKeys({KeyCode::Esc});
    m.menu.run();
    EXPECT_TRUE(m.log.empty());
}

// Each read records current first: 0 at the start, Up wraps to 4, Down back to 0, Backspace to 4
// and Space to 0.
TEST(Menu, UpAndDownWrapAround) {
    TestScreen t;
    SendMenu m(t);
    std::vector<std::int32_t> seen;
    t.term.onRead([&] { seen.push_back(m.menu.current()); });
    t.term.queueKeys({KeyCode::Up, KeyCode::Down, KeyCode::Backspace, KeyCode::Space, KeyCode::Esc});
    m.menu.run();
    EXPECT_EQ(seen, (std::vector<std::int32_t>{0, 4, 0, 4, 0}));
}

TEST(Menu, HotKeysRunTheirItemInEitherCase) {
    // Each case gets a fresh screen and menu. The letter selects item 3, whose action closes the
    // menu, so run returns after one key.
    for (KeyCode key : {KeyCode('i'), KeyCode('I')}) {
        TestScreen t;
        SendMenu m(t);
        t.term.queueKeys({key});
        m.menu.run();
        EXPECT_EQ(m.log, std::vector<std::string>{"sign"});
        EXPECT_EQ(m.menu.current(), 3);
    }
}

TEST(Menu, StaysOpenUntilAnActionClosesIt) {
    TestScreen t;
    SendMenu m(t);
    // 'N' runs "E~ncrypt and send", which has no action: the menu stays.
    t.term.queueKeys({KeyCode('e'), KeyCode::Enter, KeyCode('q'), KeyCode::F1, KeyCode('N'), KeyCode::Up,
                      KeyCode::Up, KeyCode::Enter});
    m.menu.run();
    EXPECT_EQ(m.log, (std::vector<std::string>{"edit", "edit", "send"}));
    EXPECT_EQ(t.term.pendingKeys(), 0u);
    EXPECT_EQ(t.term.readsPastEnd(), 0);
}

TEST(Menu, EscRunsNothingAndRestoresTheScreen) {
    TestScreen t;
    t.fillPattern();
    std::string before = t.snapshot();
    SendMenu m(t);
    t.term.queueKeys({KeyCode::Down, KeyCode::Esc});
    m.menu.run();
    EXPECT_TRUE(m.log.empty());
    EXPECT_EQ(t.snapshot(), before);
}

// Two items plus the frame make a four-row backdrop: row 3 is blank from column 20 on, past the
// menu itself, while row 4 still shows the pattern.
TEST(Menu, SpeechModeBlanksTheTopOfTheScreenBehindIt) {
    TestScreen t;
    t.screen.setSpeechMode(true);
    t.fillPattern();
    std::string before = t.snapshot();
    std::vector<MenuItemDef> defs = {{"~Append", {}}, {"~Overwrite", {}}};
    Menu menu(t.root, 1, 1, defs);
    t.term.onRead([&] {
        EXPECT_EQ(t.term.rowText(3, 20, 60), std::string(60, ' '));  // items + frame = 4 rows
        EXPECT_NE(t.term.rowText(4, 20, 60), std::string(60, ' '));
    });
    t.term.queueKeys({KeyCode::Esc});
    menu.run();
    EXPECT_EQ(t.snapshot(), before);
}

}  // namespace
}  // namespace quib
