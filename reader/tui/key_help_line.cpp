#include "reader/tui/key_help_line.h"

#include <algorithm>

namespace quib {

KeyHelpLine::KeyHelpLine(RootWindow& root)
    : PopupWindow(root, 0, root.height() - 1, root.width(), 1, nullptr), root_(root) {
    setRole(PaletteRole::MenuText);
}

namespace {
// The commands that fit in room columns: on a narrow screen whole commands
// (separated by two blanks) are dropped from the end, so that none is cut
// or runs into the exit text.
std::string_view fitCommands(std::string_view commands, int room) {
    while (markupLength(commands) > room) {
        const std::size_t cut = commands.rfind("  ");
        if (cut == std::string_view::npos) return {};
        commands = commands.substr(0, cut);
    }
    return commands;
}
}  // namespace

void KeyHelpLine::draw(std::string_view commands, std::string_view exitText) {
    if (!root_.keyHelpShown()) return;
    show();
    const int exitLength = markupLength(exitText);
    // A blank before the commands, and one before and after the exit text.
    const int room = width() - 1 - (exitText.empty() ? 0 : exitLength + 2);
    moveTo(0, 0);
    setRole(PaletteRole::MenuText);
    putChar(' ');
    putMarkup(*this, fitCommands(commands, room));
    setRole(PaletteRole::MenuText);
    clearToEnd();
    if (!exitText.empty()) {
        moveTo(std::max(0, width() - 1 - exitLength), 0);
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
