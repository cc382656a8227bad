// The error box and the notice box.
#include "reader/tui/message_box.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace quib {

namespace {

constexpr int kErrorWidth = 70;
constexpr std::size_t kMaxErrorText = 79;

// Text written from the window cursor never runs past the text area: what
// lies beyond it was not saved and could not be restored.
void putClipped(Window& window, std::string_view text) {
    std::size_t room = std::size_t(std::max(0, window.width() - window.cursorX()));
    window.putString(text.substr(0, room));
}

}  // namespace

MessageWindow::MessageWindow(Window& root) : PopupWindow(root, -1, -1, kErrorWidth, 3, &kSingleFrame) {
    setRoles(PaletteRole::MessageBorder, PaletteRole::MessageTitle);
    setRole(PaletteRole::MessageText);
}

// While the program shuts down on a signal nothing waits for a key: the
// boxes are not shown.
void reportError(MessageWindow& box, const char* format, ...) {
    if (box.screen().quitting()) return;
    char text[kMaxErrorText + 1];
    va_list args;
    va_start(args, format);
    int n = std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string_view shown(text, n < 0 ? 0 : std::min<std::size_t>(std::size_t(n), kMaxErrorText));

    box.setTitle(" Error ");
    box.show();
    box.setRole(PaletteRole::MessageText);
    box.moveTo(1, 1);
    putClipped(box, shown);
    box.clearToEnd();
    (void)box.screen().readKey();
    box.hide();
}

void notify(Window& parent, std::string_view text) {
    Screen& screen = parent.screen();
    if (screen.quitting()) return;
    const bool speech = screen.speechMode();
    const int n = int(std::min<std::size_t>(text.size(), 4096));
    if (speech) screen.beep();
    PopupWindow box(parent, speech ? 0 : -1, speech ? parent.height() - 1 : -1,
                    speech ? parent.width() : n + 4, speech ? 1 : 4, speech ? nullptr : &kSingleFrame);
    box.setRoles(PaletteRole::FormBorder, PaletteRole::FormTitle);
    box.setRole(PaletteRole::FormText);
    screen.biosOutput(true);
    box.show();
    if (speech) {
        box.moveTo(1, 0);
        putClipped(box, text);
        putClipped(box, "  ");
    } else {
        box.moveTo(2, 1);
        putClipped(box, text);
        box.moveTo((n + 4) / 2 - 2, 3);
    }
    box.setRole(PaletteRole::FormActive);
    putClipped(box, " OK ");
    box.setRole(PaletteRole::FormText);
    screen.biosOutput(false);
    (void)screen.readKey();
    box.hide();
}

void noMatchNotice(Window& parent) { notify(parent, "No match found"); }

}  // namespace quib
