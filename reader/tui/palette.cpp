/*
 * Defines the two built-in palettes as fixed tables of attribute bytes and maps configuration
 * element names to roles. setByKey looks a name up through paletteRoleForKey, ignoring letter
 * case, and writes the attribute only when a role is found.
 */
#include "reader/tui/palette.h"

#include <cctype>

namespace quib {

// Entry i is the attribute of the role whose value is i, so the 21 values follow PaletteRole
// order.
Palette Palette::colour() {
    return Palette({0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x20, 0x74, 0x24, 0x13, 0x13,
                    0x17, 0x30, 0x1B, 0x4F, 0x4F, 0x4F, 0x13, 0x17, 0x02, 0x20});
}

Palette Palette::blackAndWhite() {
    return Palette({0x07, 0x07, 0x07, 0x70, 0x70, 0x70, 0x07, 0x0F, 0x0F, 0x07, 0x07,
                    0x07, 0x70, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x07, 0x70});
}

namespace {

struct RoleKey {
    const char* key;
    PaletteRole role;
};

// There are 17 keys for 21 roles: Unused4 and the three Message roles have no name, so the
// configuration cannot set them.
constexpr RoleKey kRoleKeys[] = {
    {"window-border", PaletteRole::WindowBorder}, {"window-title", PaletteRole::WindowTitle},
    {"window-text", PaletteRole::WindowText},     {"menu-border", PaletteRole::MenuBorder},
    {"menu-text", PaletteRole::MenuText},         {"menu-select", PaletteRole::MenuSelect},
    {"menu-hotkey", PaletteRole::MenuHotkey},     {"menu-select-hotkey", PaletteRole::MenuSelectHotkey},
    {"form-border", PaletteRole::FormBorder},     {"form-title", PaletteRole::FormTitle},
    {"form-text", PaletteRole::FormText},         {"form-active", PaletteRole::FormActive},
    {"form-inactive", PaletteRole::FormInactive}, {"list-border", PaletteRole::ListBorder},
    {"list-title", PaletteRole::ListTitle},       {"list-text", PaletteRole::ListText},
    {"list-select", PaletteRole::ListSelect},
};

// Lengths are compared first, so prefixes never match. The casts to unsigned char keep tolower
// defined for bytes above 127.
bool equalsIgnoringCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

}  // namespace

// A linear scan of the table, returning the first name equal to element in any letter case.
std::optional<PaletteRole> paletteRoleForKey(std::string_view element) {
    for (const RoleKey& k : kRoleKeys) {
        if (equalsIgnoringCase(element, k.key)) return k.role;
    }
    return std::nullopt;
}

bool Palette::setByKey(std::string_view element, std::uint8_t attr) {
    std::optional<PaletteRole> role = paletteRoleForKey(element);
    // An unknown name returns before set, leaving the palette unchanged.
    if (!role) return false;
    set(*role, attr);
    return true;
}

}  // namespace quib
