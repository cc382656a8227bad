// The seam between the Screen and a real terminal.  The Screen owns the
// cell array; a backend is told which cells changed, shows them when asked,
// and turns what the user types into key codes.  CursesBackend drives a
// real terminal; HeadlessBackend records everything for tests.
#pragma once

#include <cstdint>
#include <span>

#include "reader/tui/code_page.h"
#include "reader/tui/keys.h"

namespace quib {

// One screen position: a byte of the display code page and its attribute
// (bits 0-3 foreground, bits 4-7 background, DOS colour order).
struct Cell {
    std::uint8_t ch = ' ';
    std::uint8_t attr = 0x07;
    bool operator==(const Cell&) const = default;
};

struct Point {
    int x = 0;
    int y = 0;
    bool operator==(const Point&) const = default;
};

// What a backend read: a key, a change of the terminal's size (the Screen
// then repaints), a request to end the program (a hang-up or termination
// signal, or a terminal that is gone), or nothing (only when not waiting).
struct TerminalInput {
    enum class Kind { None, Key, Resize, Quit };
    Kind kind = Kind::None;
    KeyCode key = KeyCode(0);
};

class TerminalBackend {
  public:
    virtual ~TerminalBackend() = default;

    // The terminal's size: at start, and as of the last Resize read.  A
    // Screen's cell array keeps the size it found when it was made.
    virtual int columns() const = 0;
    virtual int rows() const = 0;
    // False for a terminal without colours: the black-and-white palette.
    virtual bool hasColour() const = 0;

    // How cell bytes are shown and typed characters mapped back to bytes.
    virtual void setCodePage(CodePage page) = 0;

    // Cells [x, x + cells.size()) of row y changed; always inside the
    // start size.  Nothing needs to be visible before present().
    virtual void putCells(int x, int y, std::span<const Cell> cells) = 0;
    // Make every cell put so far visible, with the cursor at `cursor`.
    virtual void present(Point cursor, bool cursorVisible) = 0;
    // The next present() redraws the whole terminal (after a child program
    // or a resize, when the terminal may show anything).
    virtual void invalidate() = 0;

    // Waits for a key when `wait`, else returns at once (None when no key).
    // Once the program has been asked to end, every read returns Quit at
    // once, waiting or not, and no key is read any more.
    virtual TerminalInput readInput(bool wait) = 0;
    // The signal that asked the program to end (SIGHUP, SIGTERM), or 0.
    // Once set it stays set.  Safe to ask at any time; reading nothing.
    virtual int quitSignal() const = 0;
    virtual void beep() = 0;

    // Hands the terminal back for a child program, and takes it again.
    virtual void suspend() = 0;
    virtual void resume() = 0;
};

}  // namespace quib
