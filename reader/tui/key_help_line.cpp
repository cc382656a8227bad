#include "reader/tui/key_help_line.h"

namespace quib {

KeyHelpLine::KeyHelpLine(RootWindow& root)
    : PopupWindow(root, 0, root.height() - 1, root.width(), 1, nullptr), root_(root) {
    setRole(PaletteRole::MenuText);
}

void KeyHelpLine::draw(std::string_view commands, std::string_view exitText) {
    if (!root_.keyHelpShown()) return;
    show();
    moveTo(0, 0);
    setRole(PaletteRole::MenuText);
    putChar(' ');
    putMarkup(*this, commands);
    setRole(PaletteRole::MenuText);
    clearToEnd();
    if (!exitText.empty()) {
        moveTo(width() - 1 - markupLength(exitText), 0);
        putMarkup(*this, exitText);
    }
    setRole(PaletteRole::MenuText);
}

void putMarkup(Window& window, std::string_view text) {
    bool hot = false;
    window.setRole(PaletteRole::MenuText);
    std::size_t start = 0;
    for (std::size_t i = 0; i <= text.size(); ++i) {
        if (i == text.size() || text[i] == '~') {
            if (i > start) window.putString(text.substr(start, i - start));
            if (i == text.size()) break;
            hot = !hot;
            window.setRole(hot ? PaletteRole::MenuHotkey : PaletteRole::MenuText);
            start = i + 1;
        }
    }
}

int markupLength(std::string_view text) {
    int n = 0;
    for (char c : text) n += c != '~';
    return n;
}

}  // namespace quib
