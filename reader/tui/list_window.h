// A framed list of the items of a container, one per line, with one item
// selected.  It scrolls by lines and pages and jumps to an item when the
// user types the beginning of its line.  List screens run their own key
// loops and hand every key they do not use to handleKey.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "reader/tui/collref.h"
#include "reader/tui/key_table.h"
#include "reader/tui/window.h"

namespace quib {

class ListWindow : public PopupWindow {
  public:
    // The source must outlive the list.  The item count is taken now; call
    // updateCount after the source changes.  Does not draw.
    ListWindow(Window& parent, int x, int y, int width, int height, RefContainer& source);

    // Draws every row, the position indicator and the cursor.
    void redraw();
    // The first item on the top row.
    void home();
    // The last item: on the bottom row, or on its own row when the list is
    // shorter than the window.
    void end();
    // Acts on a key of the list's table, typed text or Backspace; returns
    // the key when the list has no use for it.
    std::optional<KeyCode> handleKey(KeyCode key);
    // Makes the given iterator the list's (null keeps the current one, which
    // the caller has moved) and index the selected index.  The selected row
    // follows when the item lies on the page shown now, else it goes to the
    // nearest edge.  Returns the index of the item that was on the top row.
    // Does not draw.
    std::int32_t setCurrent(std::unique_ptr<RefIterator> iterator, std::int32_t index);
    // Shows the selected item on the top row from the next redraw on, as
    // typing the beginning of its line does; rows below the last item stay
    // blank.  Does not draw.
    void moveSelectedToTop() { selectedRow_ = 0; }
    // Looks for the first item whose line begins with the typed text,
    // letter case aside, and selects it.
    virtual bool matches();
    // Shows the list, lets the user choose with Enter, hides it again.
    // The chosen item, or NOOBJECT after Esc (or on an empty list, or at
    // once while the program shuts down).
    RefObject& run();

    // Re-reads the number of items after the source changed, keeping the
    // selection where it can.  Does not draw.
    void updateCount();

    std::int32_t selectedIndex() const { return selectedIndex_; }
    std::int32_t selectedRow() const { return selectedRow_; }
    std::int32_t itemCount() const { return count_; }
    // The selected item, or NOOBJECT when the list is empty.
    RefObject& current() const { return iterator_->current(); }
    RefIterator& iterator() { return *iterator_; }
    RefContainer& source() { return source_; }
    const std::string& typedText() const { return typed_; }

  private:
    static std::span<const KeyBinding<ListWindow>> keys();
    void lineUp();
    void lineDown();
    void pageUp();
    void pageDown();
    void drawRow(int row, bool selected);
    void drawSelectedLine(bool selected);
    void placeCursor();
    bool stepUp();
    bool stepDown();
    void typeCharacter(char c);
    void backspace();

    RefContainer& source_;
    std::unique_ptr<RefIterator> iterator_;
    LineBuffer line_;
    std::string typed_;
    std::int32_t count_ = 0;
    std::int32_t selectedRow_ = 0;
    std::int32_t selectedIndex_ = 0;
};

}  // namespace quib
