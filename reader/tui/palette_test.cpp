/*
 * Checks that configuration keys write their role in any letter case and that other names are
 * refused. It also spot-checks defaults of both built-in palettes.
 */
#include "reader/tui/palette.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(Palette, ConfigurationKeysWriteTheirRoleIgnoringCase) {
    Palette p = Palette::colour();
    EXPECT_TRUE(p.setByKey("List-Select", 0x1E));
    EXPECT_EQ(p[PaletteRole::ListSelect], 0x1E);
    EXPECT_TRUE(p.setByKey("WINDOW-TEXT", 0x17));
    EXPECT_EQ(p[PaletteRole::WindowText], 0x17);
    // Article-view colours and the message window have no key here.
    for (const char* key : {"header", "body", "message-text", "list-selec", ""}) {
        Palette q = Palette::colour();
        EXPECT_FALSE(q.setByKey(key, 0x11)) << key;
    }
}

TEST(Palette, BlackAndWhiteDefaultsDifferWhereColourWouldBeNeeded) {
    Palette colour = Palette::colour();
    Palette mono = Palette::blackAndWhite();
    EXPECT_EQ(colour[PaletteRole::ListText], 0x02);
    EXPECT_EQ(mono[PaletteRole::ListText], 0x07);
    EXPECT_EQ(mono[PaletteRole::ListSelect], 0x70);
    EXPECT_EQ(colour[PaletteRole::MessageText], 0x4F);
    EXPECT_EQ(mono[PaletteRole::MenuHotkey], 0x0F);
}

}  // namespace
}  // namespace quib
