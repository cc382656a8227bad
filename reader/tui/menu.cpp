// The pop-up menu.
#include "reader/tui/menu.h"

#include <algorithm>

namespace quib {

namespace {

// Gives 0 for no items, which makes the menu 2 columns wide.
int widestLabel(std::span<const MenuItemDef> items) {
    int widest = 0;
    for (const MenuItemDef& def : items) widest = std::max(widest, menuLabelWidth(def.label));
    return widest;
}

// Folds only a-z; every other value passes through unchanged, so hot keys match letter case only
// for ASCII letters.
char upperAscii(int c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : char(c); }

}  // namespace

// Only one tilde is subtracted: "S~ign and send" is 13 wide, while a second tilde would be counted
// and drawn as text.
int menuLabelWidth(std::string_view label) {
    return int(label.size()) - (label.find('~') != std::string_view::npos ? 1 : 0);
}

// Backspace and Space step through the items like Up and Down; any key not in this table goes to
// hotKey from runLoop.
std::span<const KeyBinding<Menu>> Menu::keys() {
    static const KeyBinding<Menu> table[] = {
        {KeyCode::Up, &Menu::previousItem},        {KeyCode::CtrlP, &Menu::previousItem},
        {KeyCode::Backspace, &Menu::previousItem}, {KeyCode::Down, &Menu::nextItem},
        {KeyCode::CtrlN, &Menu::nextItem},         {KeyCode::Space, &Menu::nextItem},
        {KeyCode::Enter, &Menu::activate},         {KeyCode::Esc, &Menu::close},
    };
    return table;
}

Menu::Menu(Window& parent, int x, int y, std::span<const MenuItemDef> items)
    : PopupWindow(parent, x, y, widestLabel(items) + 2, int(items.size()), &kSingleFrame) {
    setRoles(PaletteRole::MenuBorder, PaletteRole::MenuBorder);
    setRole(PaletteRole::MenuText);
    for (const MenuItemDef& def : items) {
        Item item;
        // The label is split at its first tilde, and the letter after it becomes the hot key. A
        // tilde at the very end leaves no hot key and no after text, and the tilde itself is never
        // drawn.
        std::size_t tilde = def.label.find('~');
        if (tilde == std::string_view::npos) {
            item.before = def.label;
        } else {
            item.before = def.label.substr(0, tilde);
            std::string_view rest = def.label.substr(tilde + 1);
            if (!rest.empty()) {
                item.hotKeyLetter = rest.front();
                item.after = rest.substr(1);
            }
        }
        item.action = def.action;
        items_.push_back(std::move(item));
    }
}

// Each row is a leading blank, the label halves and clearToEnd in the row's role, so the selected
// role covers the whole row width. Ending on the current row leaves the cursor on the selection.
void Menu::drawItems() {
    for (std::int32_t i = 0; i < count(); ++i) {
        const Item& item = items_[std::size_t(i)];
        bool selected = i == current_;
        PaletteRole role = selected ? PaletteRole::MenuSelect : PaletteRole::MenuText;
        moveTo(0, i);
        setRole(role);
        putChar(' ').putString(item.before);
        if (item.hotKeyLetter) {
            setRole(selected ? PaletteRole::MenuSelectHotkey : PaletteRole::MenuHotkey);
            putChar(std::uint8_t(*item.hotKeyLetter));
            setRole(role);
            putString(item.after);
        }
        clearToEnd();
    }
    setRole(PaletteRole::MenuText);
    moveTo(0, current_);
}

void Menu::previousItem() {
    if (items_.empty()) return;
    // Up on the first item wraps to the last, and Down on the last wraps to the first.
    current_ = current_ == 0 ? count() - 1 : current_ - 1;
    drawItems();
}

void Menu::nextItem() {
    if (items_.empty()) return;
    current_ = current_ == count() - 1 ? 0 : current_ + 1;
    drawItems();
}

void Menu::activate() {
    if (items_.empty()) return;
    // Drawing first makes the selection show the item being run; the cursor is visible only while
    // its action runs.
    drawItems();
    setCursorVisible(true);
    // A copy: the action may run further windows, but the item list stays.
    std::function<void(Menu&)> action = items_[std::size_t(current_)].action;
    if (action) action(*this);
    setCursorVisible(false);
}

void Menu::hotKey(KeyCode key) {
    // Values outside 0-127 return at once, so no function key can reach a hot-key letter.
    int code = keyValue(key);
    if (code < 0 || code >= 128) return;
    char wanted = upperAscii(code);
    // The first matching item wins, so of two items sharing a letter only the first can be run by
    // it.
    for (std::int32_t i = 0; i < count(); ++i) {
        const Item& item = items_[std::size_t(i)];
        if (item.hotKeyLetter && upperAscii(static_cast<unsigned char>(*item.hotKeyLetter)) == wanted) {
            current_ = i;
            activate();
            return;
        }
    }
}

// closing_ is reset on each run so a menu that was closed once can run again; only Esc or an
// action's closeMenu ends the loop.
void Menu::runLoop() {
    show();
    setCursorVisible(false);
    drawItems();
    closing_ = false;
    while (!closing_) {
        KeyCode key = screen().readKey();
        // A key with no binding in the table goes to hotKey, which ignores it unless it matches a
        // letter.
        if (!dispatchKey<Menu>(*this, keys(), key)) hotKey(key);
    }
    hide();
}

void Menu::run() {
    if (screen().quitting()) return;  // no choice is made while shutting down
    // The backdrop is the parent's width and count() + 2 rows high, the framed menu's height. It
    // is shown before the menu and hidden after it, the reverse order, so each hide uncovers what
    // lay under that window.
    Window* backdropParent = parent();
    if (screen().speechMode() && backdropParent != nullptr) {
        PopupWindow backdrop(*backdropParent, 0, 0, backdropParent->width(), count() + 2, nullptr);
        backdrop.show();
        backdrop.setCursorVisible(false);
        runLoop();
        backdrop.hide();
    } else {
        runLoop();
    }
}

}  // namespace quib
