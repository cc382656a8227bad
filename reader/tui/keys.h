// Key codes: what readKey returns.  0-255 is the character typed in the
// display code page (control keys give their ASCII control codes); an
// extended key (function keys, cursor keys, Alt combinations) is 256 plus
// its PC keyboard scan code.  The screens compare against these numbers,
// so they are fixed.
#pragma once

#include <iosfwd>
#include <optional>

namespace quib {

// KeyCode(c) makes the code of a typed character: KeyCode('n').
enum class KeyCode : int {
    CtrlB = 2,
    CtrlF = 6,
    CtrlG = 7,
    Backspace = 8,
    Tab = 9,
    Enter = 13,
    CtrlN = 14,
    CtrlP = 16,
    CtrlV = 22,
    CtrlY = 25,
    Esc = 27,
    Space = 32,

    ShiftTab = 256 + 0x0F,
    AltQ = 256 + 0x10,
    AltW = 256 + 0x11,
    AltE = 256 + 0x12,
    AltR = 256 + 0x13,
    AltT = 256 + 0x14,
    AltY = 256 + 0x15,
    AltU = 256 + 0x16,
    AltI = 256 + 0x17,
    AltO = 256 + 0x18,
    AltP = 256 + 0x19,
    AltA = 256 + 0x1E,
    AltS = 256 + 0x1F,
    AltD = 256 + 0x20,
    AltF = 256 + 0x21,
    AltG = 256 + 0x22,
    AltH = 256 + 0x23,
    AltJ = 256 + 0x24,
    AltK = 256 + 0x25,
    AltL = 256 + 0x26,
    AltZ = 256 + 0x2C,
    AltX = 256 + 0x2D,
    AltC = 256 + 0x2E,
    AltV = 256 + 0x2F,
    AltB = 256 + 0x30,
    AltN = 256 + 0x31,
    AltM = 256 + 0x32,
    AltComma = 256 + 0x33,

    F1 = 256 + 0x3B,
    F2 = 256 + 0x3C,
    F3 = 256 + 0x3D,
    F4 = 256 + 0x3E,
    F5 = 256 + 0x3F,
    F6 = 256 + 0x40,
    F7 = 256 + 0x41,
    F8 = 256 + 0x42,
    F9 = 256 + 0x43,
    F10 = 256 + 0x44,
    Home = 256 + 0x47,
    Up = 256 + 0x48,
    PgUp = 256 + 0x49,
    Left = 256 + 0x4B,
    Right = 256 + 0x4D,
    End = 256 + 0x4F,
    Down = 256 + 0x50,
    PgDn = 256 + 0x51,
    Ins = 256 + 0x52,
    Del = 256 + 0x53,
    CtrlEnd = 256 + 0x75,
};

constexpr int keyValue(KeyCode key) { return static_cast<int>(key); }

// True for 0-255: a character rather than an extended key.
constexpr bool isCharacterKey(KeyCode key) { return keyValue(key) >= 0 && keyValue(key) < 256; }

// "key 315": for traces and test failures.
std::ostream& operator<<(std::ostream& out, KeyCode key);

// Alt plus a letter (either case) or ','; empty for any other character.
std::optional<KeyCode> altKey(char c);

}  // namespace quib
