// The list engine shared by every list screen.
//
// The iterator always stands on the selected item; the selected row says
// where on the window that item is drawn, so the top row shows the item
// selectedRow steps before it.  Drawing steps back to the top, walks down
// the page and returns to the selected item.
#include "reader/tui/list_window.h"

#include <algorithm>

namespace quib {

namespace {

// The longest typed prefix; a printable key past it is handed back to the caller unhandled.
constexpr std::size_t kMaxTyped = 131;

// Only ASCII letters are folded, so bytes of 0x80 and above must match exactly.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

bool startsWithIgnoringCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (std::size_t i = 0; i < prefix.size(); ++i)
        if (upperAscii(text[i]) != upperAscii(prefix[i])) return false;
    return true;
}

}  // namespace

// Each movement has a cursor key and a control-key alias bound to the same member.
std::span<const KeyBinding<ListWindow>> ListWindow::keys() {
    static const KeyBinding<ListWindow> table[] = {
        {KeyCode::Up, &ListWindow::lineUp},     {KeyCode::CtrlP, &ListWindow::lineUp},
        {KeyCode::Down, &ListWindow::lineDown}, {KeyCode::CtrlN, &ListWindow::lineDown},
        {KeyCode::PgUp, &ListWindow::pageUp},   {KeyCode::CtrlY, &ListWindow::pageUp},
        {KeyCode::PgDn, &ListWindow::pageDown}, {KeyCode::CtrlV, &ListWindow::pageDown},
        {KeyCode::Home, &ListWindow::home},     {KeyCode::End, &ListWindow::end},
    };
    return table;
}

ListWindow::ListWindow(Window& parent, int x, int y, int width, int height, RefContainer& source)
    : PopupWindow(parent, x, y, width, height, &kSingleFrame),
      source_(source),
      iterator_(source.makeIterator()),
      count_(source.itemCount()) {
    setRoles(PaletteRole::ListBorder, PaletteRole::ListTitle);
    setRole(PaletteRole::ListText);
    // The position range covers item indexes, so the frame's position marker follows
    // selectedIndex_.
    setPositionRange(0, count_ - 1);
}

void ListWindow::drawRow(int row, bool selected) {
    setRole(selected ? PaletteRole::ListSelect : PaletteRole::ListText);
    // Item text is fetched into line_, so the view is valid only until the next lineText call.
    std::string_view text = iterator_->current().lineText(line_);
    // Lines are cut at the window's edge so a long one never runs over the frame.
    text = text.substr(0, std::size_t(std::max(0, width() - 1)));
    moveTo(0, row).putChar(' ').putString(text).clearToEnd();
    setRole(PaletteRole::ListText);
}

// The cursor goes just after the typed prefix, one column in for the leading blank, but never past
// width minus one.
void ListWindow::placeCursor() {
    moveTo(int(std::min<std::size_t>(typed_.size() + 1, std::size_t(std::max(0, width() - 1)))),
           selectedRow_);
    setCursorVisible(true);
}

// Example: 5 rows, 3 items, selected row 1 on the second item: one step back reaches the first,
// rows 0 to 2 are drawn, the step past the last item is undone with toLast leaving offset 2, and
// one step back returns to the second item.
void ListWindow::redraw() {
    const int rows = height();
    // Back to the item of the top row.  Should the selected row claim more
    // items above than there are, the top row simply gets the first item.
    int back = 0;
    while (back < selectedRow_) {
        iterator_->stepBack();
        if (!iterator_->isValid()) {
            iterator_->toFirst();
            selectedRow_ = back;
            break;
        }
        ++back;
    }
    setCursorVisible(false);
    setRole(PaletteRole::ListText);
    int offset = 0;  // of the iterator from the top row's item
    int drawn = 0;
    for (int r = 0; r < rows && iterator_->isValid(); ++r) {
        drawRow(r, r == selectedRow_);
        drawn = r + 1;
        // Stopping here keeps the iterator on the bottom row's item, which offset already names,
        // instead of stepping past it.
        if (r == rows - 1) break;
        iterator_->stepForward();
        if (!iterator_->isValid()) {
            iterator_->toLast();
            break;
        }
        offset = r + 1;
    }
    setRole(PaletteRole::ListText);
    for (int r = drawn; r < rows; ++r) moveTo(0, r).clearToEnd();
    // Walks from the item last drawn back up to the selected one, leaving the iterator where the
    // class keeps it.
    for (; offset > selectedRow_; --offset) iterator_->stepBack();
    setPosition(selectedIndex_);
    placeCursor();
}

void ListWindow::drawSelectedLine(bool selected) {
    if (!iterator_->isValid()) return;
    drawRow(selectedRow_, selected);
    setPosition(selectedIndex_);
    placeCursor();
}

// At the first item the iterator is set back on it and nothing changes; on the top row the index
// moves but the row stays 0, so the page must scroll.
bool ListWindow::stepUp() {
    iterator_->stepBack();
    if (!iterator_->isValid()) {
        iterator_->toFirst();
        return false;
    }
    if (selectedRow_ > 0) --selectedRow_;
    --selectedIndex_;
    return true;
}

bool ListWindow::stepDown() {
    iterator_->stepForward();
    if (!iterator_->isValid()) {
        iterator_->toLast();
        return false;
    }
    if (selectedRow_ < height() - 1) ++selectedRow_;
    ++selectedIndex_;
    return true;
}

// If the step succeeded but the row did not move, the selection was on the top row and the page
// scrolled, so everything is redrawn; otherwise only the old and new selected lines are.
void ListWindow::lineUp() {
    drawSelectedLine(false);
    std::int32_t row = selectedRow_;
    if (stepUp() && row == selectedRow_)
        redraw();
    else
        drawSelectedLine(true);
}

void ListWindow::lineDown() {
    drawSelectedLine(false);
    std::int32_t row = selectedRow_;
    if (stepDown() && row == selectedRow_)
        redraw();
    else
        drawSelectedLine(true);
}

void ListWindow::pageUp() {
    // On the top row a whole page is moved; elsewhere just up to the top row, e.g. row 4 takes 4
    // steps.
    std::int32_t steps = selectedRow_ == 0 ? height() : selectedRow_;
    for (std::int32_t i = 0; i < steps && stepUp(); ++i) {
    }
    redraw();
}

void ListWindow::pageDown() {
    // Mirrors pageUp: from the bottom row a whole page, otherwise to the bottom row, e.g. row 3 of
    // 10 takes 6 steps.
    std::int32_t steps = selectedRow_ == height() - 1 ? height() : height() - (selectedRow_ + 1);
    for (std::int32_t i = 0; i < steps && stepDown(); ++i) {
    }
    redraw();
}

void ListWindow::home() {
    iterator_->toFirst();
    selectedRow_ = 0;
    selectedIndex_ = 0;
    redraw();
}

void ListWindow::end() {
    // With fewer items than rows the last item sits on its own row rather than the bottom one.
    selectedRow_ = count_ < height() ? std::max(count_ - 1, 0) : height() - 1;
    iterator_->toLast();
    selectedIndex_ = std::max(count_ - 1, 0);
    redraw();
}

// Keeps the page's top item fixed when the new index falls on the page and pins it to the top or
// bottom row otherwise; e.g. index 12 on row 2 gives top 10, and with height 5 index 13 goes to
// row 3, index 20 to row 4. Returns the old top.
std::int32_t ListWindow::setCurrent(std::unique_ptr<RefIterator> iterator, std::int32_t index) {
    std::int32_t top = selectedIndex_ - selectedRow_;
    if (iterator) iterator_ = std::move(iterator);
    selectedIndex_ = index;
    if (index < top)
        selectedRow_ = 0;
    else if (index >= top + height())
        selectedRow_ = height() - 1;
    else
        selectedRow_ = index - top;
    return top;
}

// Scans from the first item and selects the first whose line starts with the typed prefix,
// ignoring ASCII case; the scan's own iterator becomes the list's.
bool ListWindow::matches() {
    std::unique_ptr<RefIterator> it = source_.makeIterator();
    LineBuffer buffer;
    for (std::int32_t index = 0; it->isValid(); it->stepForward(), ++index) {
        if (startsWithIgnoringCase(it->current().lineText(buffer), typed_)) {
            setCurrent(std::move(it), index);
            return true;
        }
    }
    return false;
}

// A character that makes the prefix match nothing is taken back, so the selected item always
// starts with the typed prefix; a match is shown on the top row.
void ListWindow::typeCharacter(char c) {
    typed_.push_back(c);
    if (matches()) {
        selectedRow_ = 0;
        redraw();
    } else {
        typed_.pop_back();
    }
}

// Expects a non-empty prefix, which handleKey checks; once the prefix is empty the selection stays
// where it was.
void ListWindow::backspace() {
    typed_.pop_back();
    if (!typed_.empty() && matches()) selectedRow_ = 0;
    redraw();
}

// Returns nothing when the list used the key and the key itself otherwise, so the caller can act
// on it; only printable ASCII 32 to 126 extends the prefix.
std::optional<KeyCode> ListWindow::handleKey(KeyCode key) {
    if (dispatchKey<ListWindow>(*this, keys(), key)) return std::nullopt;
    int code = keyValue(key);
    if (key == KeyCode::Backspace) {
        if (typed_.empty()) return key;
        backspace();
        return std::nullopt;
    }
    if (code >= 32 && code < 127) {
        if (typed_.size() >= kMaxTyped) return key;
        typeCharacter(char(code));
        return std::nullopt;
    }
    return key;
}

// Starts on the first item; Enter picks the current item and Esc picks nothing, the window being
// hidden in both cases.
RefObject& ListWindow::run() {
    if (screen().quitting()) return NOOBJECT;  // no choice is made while shutting down
    show();
    home();
    for (;;) {
        KeyCode key = screen().readKey();
        if (key == KeyCode::Enter) break;
        if (key == KeyCode::Esc) {
            hide();
            return NOOBJECT;
        }
        (void)handleKey(key);
    }
    hide();
    return current();
}

// Keeps the top row's item index where it can; e.g. if the count drops to 8 with item 15 selected
// on row 3, top is 12, the index becomes 7, and the row is clamped to 0.
void ListWindow::updateCount() {
    count_ = source_.itemCount();
    setPositionRange(0, count_ - 1);
    std::int32_t index = std::clamp(selectedIndex_, 0, std::max(count_ - 1, 0));
    std::int32_t top = selectedIndex_ - selectedRow_;
    // A fresh iterator: the old one may have stood on an item that is gone.
    iterator_ = source_.makeIterator();
    for (std::int32_t i = 0; i < index; ++i) iterator_->stepForward();
    selectedIndex_ = index;
    selectedRow_ = std::clamp(index - top, 0, std::max(height() - 1, 0));
}

}  // namespace quib
