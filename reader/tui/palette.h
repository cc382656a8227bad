// The colour roles of the toolkit's windows.  A Palette is 21 attribute
// bytes indexed by role; the configuration's `color` keys write entries of
// the palette in use (the caller parses the colours and hands over the
// attribute byte, foreground + 16 * background).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quib {

enum class PaletteRole : std::uint8_t {
    WindowBorder = 0,      // frame of plain windows
    WindowTitle = 1,       // title of plain windows
    WindowText = 2,        // text of plain windows and of the RootWindow
    MenuBorder = 3,        // frame and title of menus
    Unused4 = 4,           // no element uses it
    MenuText = 5,          // menu items; plain text of the KeyHelpLine
    MenuSelect = 6,        // selected menu item
    MenuHotkey = 7,        // hot-key letter; key names in the KeyHelpLine
    MenuSelectHotkey = 8,  // hot-key letter of the selected menu item
    FormBorder = 9,        // frame of forms and notice boxes
    FormTitle = 10,        // title of forms and notice boxes
    FormText = 11,         // labels and text of forms and notice boxes
    FormActive = 12,       // field being edited; the " OK " of a notice box
    FormInactive = 13,     // fields not being edited
    MessageBorder = 14,    // frame of the MessageWindow
    MessageTitle = 15,     // title of the MessageWindow
    MessageText = 16,      // text of the MessageWindow
    ListBorder = 17,       // frame of lists
    ListTitle = 18,        // title and position indicator of lists
    ListText = 19,         // list lines
    ListSelect = 20,       // selected list line
};

constexpr int kPaletteRoleCount = 21;

class Palette {
  public:
    // The built-in palettes: one for colour terminals, one for terminals
    // without colours.
    static Palette colour();
    static Palette blackAndWhite();
    static Palette forScreen(bool isColour) { return isColour ? colour() : blackAndWhite(); }

    std::uint8_t operator[](PaletteRole role) const { return entries_[static_cast<int>(role)]; }
    void set(PaletteRole role, std::uint8_t attr) { entries_[static_cast<int>(role)] = attr; }

    // Applies one `color` line of the configuration: element is the key
    // ("list-select", any letter case).  False, and nothing changed, when
    // the element names no palette role (article-view colours and unknown
    // names are the caller's business).
    bool setByKey(std::string_view element, std::uint8_t attr);

  private:
    explicit Palette(const std::array<std::uint8_t, kPaletteRoleCount>& entries) : entries_(entries) {}
    std::array<std::uint8_t, kPaletteRoleCount> entries_;
};

// The role a configuration element sets, if any ("window-text" -> WindowText).
std::optional<PaletteRole> paletteRoleForKey(std::string_view element);

}  // namespace quib
