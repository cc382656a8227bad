// The pop-up menu: a small framed column of commands, each with a hot-key
// letter marked by '~' in its label ("S~ign and send").  Choosing an item
// runs its action with the menu; the menu stays open until an action calls
// closeMenu or the user presses Esc, so "~Edit" can run again and again
// before "~Send" ends the menu.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "reader/tui/key_table.h"
#include "reader/tui/window.h"

namespace quib {

class Menu;

struct MenuItemDef {
    std::string_view label;             // copied; '~' marks the hot-key letter
    std::function<void(Menu&)> action;  // empty: the item does nothing
};

class Menu : public PopupWindow {
  public:
    // The text area starts at (x, y) of the parent: one blank either side
    // of the longest label, one row per item.  Does not draw.
    Menu(Window& parent, int x, int y, std::span<const MenuItemDef> items);

    // The modal key loop: shows the menu and runs actions until one closes
    // it or Esc does.  In speech mode a blank window as wide as the parent
    // and as high as the framed menu covers the top of the parent meanwhile,
    // so nothing else is left there to be read.  Nothing at all while the
    // program shuts down.
    virtual void run();
    // Called by an action to end the menu once it returns.
    void closeMenu() { closing_ = true; }

    std::int32_t current() const { return current_; }
    std::int32_t count() const { return std::int32_t(items_.size()); }

  protected:
    virtual void drawItems();
    virtual void activate();
    virtual void hotKey(KeyCode key);
    virtual void previousItem();
    virtual void nextItem();

  private:
    struct Item {
        std::string before;                // label text before the hot-key letter
        std::optional<char> hotKeyLetter;  // none when the label has no '~'
        std::string after;                 // label text after the letter
        std::function<void(Menu&)> action;
    };
    static std::span<const KeyBinding<Menu>> keys();
    void close() { closing_ = true; }
    void runLoop();

    std::vector<Item> items_;
    std::int32_t current_ = 0;
    bool closing_ = false;
};

// Visible width of a label: its characters without the first '~'.
int menuLabelWidth(std::string_view label);

}  // namespace quib
