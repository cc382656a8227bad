// The text screen: the cell array ("video memory"), the cursor and the
// keyboard.  Every write lands in the cell array; changed cells reach the
// terminal when the program waits for a key (readKey, keyWaiting,
// escapePressed) or calls flush().  With direct video off (option -b, or
// speech mode's biosOutput) each write reaches the terminal at once with
// the terminal cursor moved along, so screen readers follow the text.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

#include "reader/tui/terminal_backend.h"

namespace quib {

// How waitForUsableSize ended.
enum class SizeWait { Usable, Left, Quit };

// For a terminal too small to lay a screen out on: says so on it and waits
// until it is made at least minColumns x minRows (Usable: a Screen made
// now takes the new size), Esc is typed (Left) or the program is asked to
// end (Quit).  Other keys are ignored.  Usable at once, drawing nothing,
// when the terminal is large enough.  Call before any Screen exists on it.
SizeWait waitForUsableSize(TerminalBackend& backend, int minColumns, int minRows);

class Screen {
  public:
    // Opens the screen on the backend: takes its size, shows the cursor
    // and puts blanks in attribute 07h everywhere.  The backend must
    // outlive the Screen.
    explicit Screen(TerminalBackend& backend);
    Screen(const Screen&) = delete;
    Screen& operator=(const Screen&) = delete;
    // Shows what is pending; the contents stay on the terminal.
    ~Screen();

    int columns() const { return columns_; }
    int rows() const { return rows_; }
    bool isColour() const { return colour_; }

    // Writes count copies of ch from (x, y) rightwards; nothing for count
    // <= 0.  Cells outside the screen are dropped.
    void fill(int x, int y, std::uint8_t ch, int count, std::uint8_t attr);
    // Writes the bytes of text from (x, y) rightwards, cut at the screen's
    // edges.
    void putString(int x, int y, std::string_view text, std::uint8_t attr);

    // The cells of the inclusive rectangle, row by row; cells outside the
    // screen read as blanks in 07h.
    std::vector<Cell> saveRect(int x1, int y1, int x2, int y2) const;
    // Writes back what saveRect returned for the same rectangle; cells
    // outside the screen, and any beyond the buffer, are skipped.
    void restoreRect(int x1, int y1, int x2, int y2, const std::vector<Cell>& saved);

    Cell cellAt(int x, int y) const;

    // Clamped to the screen.
    void setCursor(int x, int y);
    Point getCursor() const { return cursor_; }
    // Returns whether the cursor was shown before.
    bool showCursor(bool on);
    bool isCursorVisible() const { return cursorVisible_; }

    // Terminals never blink; kept so the start and end states pair up.
    void setBrightBackground(bool on) { brightBackground_ = on; }
    bool brightBackground() const { return brightBackground_; }
    void beep();

    // Option -b: off sends every write to the terminal at once.
    void setDirectVideo(bool on) { directVideo_ = on; }
    bool directVideo() const { return directVideo_; }
    // Speech mode (configuration key `speech`): biosOutput acts only then.
    void setSpeechMode(bool on) { speechMode_ = on; }
    bool speechMode() const { return speechMode_; }
    // In speech mode: true remembers the direct-video flag and turns it
    // off; false puts the remembered value back.  Nothing otherwise.
    void biosOutput(bool on);

    // The display code page (`charset` setting); repaints.
    void setCodePage(CodePage page);
    CodePage codePage() const { return codePage_; }

    // Waits for a key; the only place the program waits.  A terminal
    // resize repaints the screen and keeps waiting.  Once the program has
    // been asked to end it returns Esc at once, every time: every modal
    // loop leaves on Esc, so the screens unwind as if the user left them.
    KeyCode readKey();
    // True when a key is waiting; consumes nothing and does not wait.
    bool keyWaiting();
    // False at once when no key waits; else reads it and says whether it
    // was Esc (any other key is lost).
    bool escapePressed();

    // The program has been asked to end: a hang-up or termination signal
    // arrived, or the terminal is gone.  Nothing may ask the user anything
    // from then on: dialogs, menus and prompts return their "cancelled"
    // answer without showing, and no child program is started.  The signal
    // is 0 while nobody asked.
    bool quitting() const { return backend_.quitSignal() != 0; }
    int quitSignal() const { return backend_.quitSignal(); }

    // Shows every change now.
    void flush();
    // Hands the terminal to a child program and back; the screen is then
    // repainted whole.  A quit request that arrives meanwhile does not end
    // the program: the caller waits for the child (retrying a wait that a
    // signal interrupts), and the next readKey after resume reports it.
    void suspend();
    void resume();

  private:
    void written(int x, int y, int count);
    void pump(bool wait);

    TerminalBackend& backend_;
    int columns_;
    int rows_;
    bool colour_;
    std::vector<Cell> cells_;
    Point cursor_;
    bool cursorVisible_ = true;
    bool brightBackground_ = false;
    bool directVideo_ = true;
    bool speechMode_ = false;
    bool savedDirectVideo_ = true;
    CodePage codePage_ = CodePage::Cp437;
    bool dirty_ = true;
    std::optional<KeyCode> pending_;
};

}  // namespace quib
