// What the rest of quib may use from the text toolkit: the screen and its
// keys, the windows, the palette, the key help line, lists, forms, the
// message boxes and the pager.  Nothing here
// includes <curses.h>; CursesBackend is the only file that does.
#pragma once

#include <memory>
#include <string>

#include "reader/tui/code_page.h"
#include "reader/tui/form.h"
#include "reader/tui/headless_backend.h"
#include "reader/tui/key_help_line.h"
#include "reader/tui/keys.h"
#include "reader/tui/list_window.h"
#include "reader/tui/message_box.h"
#include "reader/tui/pager.h"
#include "reader/tui/palette.h"
#include "reader/tui/screen.h"
#include "reader/tui/terminal_backend.h"
#include "reader/tui/window.h"

namespace quib {

// The real terminal through ncursesw.  Opening takes the terminal into raw
// mode (Ctrl+C and Ctrl+\ are keys), and from then on the terminal is
// restored on every way out: destruction, exit() (fatal start-up errors),
// SIGTERM, SIGHUP, SIGINT and SIGQUIT sent from outside, and crashes.  The
// screen is not cleared at the end; the cursor is left where the Screen
// last put it.  Null when standard input or output is not a terminal (or
// TERM names none), with the reason in `error`.
std::unique_ptr<TerminalBackend> openTerminal(std::string* error);

// Puts the terminal back as it was before openTerminal; safe from a signal
// handler and the out-of-memory handler, and a no-op when nothing is open.
// A fatal exit while the screen is up calls it before writing its message,
// so the message lands on a terminal in its normal modes (exit() would
// restore it too, but only after the message).
void restoreTerminalNow();

}  // namespace quib
