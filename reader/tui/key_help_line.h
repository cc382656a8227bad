// The bottom line on which every screen shows its keys, in ~key~ markup:
// "~F1~-Help" shows F1 in the hot-key colour and "-Help" in the plain one.
#pragma once

#include <string_view>

#include "reader/tui/window.h"

namespace quib {

class KeyHelpLine : public PopupWindow {
  public:
    // One unframed row: the RootWindow's last row, its whole width.
    explicit KeyHelpLine(RootWindow& root);

    // Shows the line with the commands from the left (after one blank) and
    // the exit text ending one column before the right edge.  Draws nothing
    // when the RootWindow's key help is switched off.
    void draw(std::string_view commands, std::string_view exitText);

  private:
    RootWindow& root_;
};

// Writes text in ~key~ markup at the window's cursor: the attribute starts
// as MenuText and each '~' (not written) switches between MenuText and
// MenuHotkey.  Menus use the same markup for their hot-key letters.
void putMarkup(Window& window, std::string_view text);
// The number of characters markup text shows ('~' not counted).
int markupLength(std::string_view text);

}  // namespace quib
