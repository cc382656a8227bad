/*
 * Maps a letter of either case, or a comma, to its Alt key code, and prints key codes as their
 * numbers for test output.
 */
#include "reader/tui/keys.h"

#include <ostream>

namespace quib {

std::optional<KeyCode> altKey(char c) {
    // PC scan codes of the letter keys, 'a' to 'z'.
    static constexpr unsigned char kLetterScanCodes[26] = {
        0x1E, 0x30, 0x2E, 0x20, 0x12, 0x21, 0x22, 0x23, 0x17, 0x24, 0x25, 0x26, 0x32,
        0x31, 0x18, 0x19, 0x10, 0x13, 0x1F, 0x14, 0x16, 0x2F, 0x11, 0x2D, 0x15, 0x2C,
    };
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    // A letter's Alt code is 256 plus its scan code from the table.
    if (c >= 'a' && c <= 'z') return KeyCode(256 + kLetterScanCodes[c - 'a']);
    if (c == ',') return KeyCode::AltComma;
    return std::nullopt;
}

std::ostream& operator<<(std::ostream& out, KeyCode key) { return out << "key " << keyValue(key); }

}  // namespace quib
