// What the rest of quib may use from the text toolkit: the screen and its
// keys, the windows, the palette and the key help line.  Nothing here
// includes <curses.h>; CursesBackend is the only file that does.
#pragma once

#include <memory>
#include <string>

#include "reader/tui/code_page.h"
#include "reader/tui/collref.h"
#include "reader/tui/form.h"
#include "reader/tui/headless_backend.h"
#include "reader/tui/key_help_line.h"
#include "reader/tui/keys.h"
#include "reader/tui/list_window.h"
#include "reader/tui/menu.h"
#include "reader/tui/message_box.h"
#include "reader/tui/pager.h"
#include "reader/tui/palette.h"
#include "reader/tui/screen.h"
#include "reader/tui/terminal_backend.h"
#include "reader/tui/window.h"

namespace quib {

// The real terminal through ncursesw.  Opening takes the terminal into raw
// mode (Ctrl+C and Ctrl+\ are keys), and from then on the terminal is
// restored on every way out: destruction, exit() (fatal start-up errors)
// and crashes.  SIGINT and SIGQUIT sent from outside (or while a child
// program has the terminal) are ignored.  SIGHUP and SIGTERM, and a
// terminal whose input has ended, ask the program to end: the key reads
// report it (Screen::quitting) and the program shuts down in its normal
// order; the same signal again, some seconds later, ends it at once with
// the terminal restored.  The screen is not cleared at the end; the cursor
// is left where the Screen last put it.  Null when standard input or
// output is not a terminal (or TERM names none), with the reason in
// `error`.
std::unique_ptr<TerminalBackend> openTerminal(std::string* error);

// The hang-up or termination signal that asked the program to end while a
// terminal was open, or 0.  Kept after the terminal is closed, so that the
// program can end by it once its shut-down is done.
int endingSignal();

// Ends the program by the signal's default action, as if it had never been
// caught: the parent sees the signal, a shell reports 128 + its number.
[[noreturn]] void endBySignal(int signal);

// Puts the terminal back as it was before openTerminal; safe from a signal
// handler and the out-of-memory handler, and a no-op when nothing is open.
// A fatal exit while the screen is up calls it before writing its message,
// so the message lands on a terminal in its normal modes (exit() would
// restore it too, but only after the message).
void restoreTerminalNow();

}  // namespace quib
