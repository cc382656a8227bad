// The two boxes that tell the user something and wait for a key: the error
// box (the one MessageWindow of the program) and the notice box with its
// " OK " button.  Neither changes any state: after the key the screen is as
// it was.  Questions are asked with askYesNo (form.h).  While the program
// shuts down (Screen::quitting) neither box is shown.
#pragma once

#include <string_view>

#include "reader/tui/window.h"

namespace quib {

// The error box: 70 columns by 3 rows, centred in its parent, white on red.
// Made once at start-up, before option -h narrows the RootWindow, so that it
// stays centred on the whole screen.
class MessageWindow : public PopupWindow {
  public:
    explicit MessageWindow(Window& root);
};

// Shows the formatted text (printf rules, at most 79 characters, cut at the
// box's edge) under the title " Error ", waits for a key, and restores the
// screen.
void reportError(MessageWindow& box, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Shows text in a box sized to it with an " OK " button, centred in parent,
// waits for a key, and restores the screen.  In speech mode: a beep, then
// the text and the button on the parent's last row, without a frame.
void notify(Window& parent, std::string_view text);

// notify with "No match found".
void noMatchNotice(Window& parent);

}  // namespace quib
