// Window drawing and the fitting of popups into their parent.
#include "reader/tui/window.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>

namespace quib {

// The attribute is copied from the WindowText entry here, so a later change to that palette entry
// reaches this window only through setRole or setAttribute. The text area stays at one cell at 0,0
// until a subclass calls setTextArea.
Window::Window(Screen& screen, const Palette& palette, Window* parent)
    : screen_(&screen), palette_(&palette), parent_(parent), attribute_(palette[PaletteRole::WindowText]) {}

// No checks: callers keep left <= right and top <= bottom, since width() and height() are derived
// from these.
void Window::setTextArea(int left, int top, int right, int bottom) {
    left_ = left;
    top_ = top;
    right_ = right;
    bottom_ = bottom;
}

Window& Window::moveTo(int x, int y) {
    cursorX_ = x;
    cursorY_ = y;
    // Only the text-area origin is added, nothing is clipped to the window: in a window whose area
    // starts at (10,5), moveTo(3,1) puts the screen cursor at (13,6).
    screen_->setCursor(left_ + x, top_ + y);
    return *this;
}

Window& Window::clear() {
    for (int y = top_; y <= bottom_; ++y) screen_->fill(left_, y, ' ', width(), attribute_);
    // Ending with moveTo also moves the screen cursor, which show relies on to leave it at the
    // top-left of the text area.
    return moveTo(0, 0);
}

Window& Window::clearToEnd() {
    screen_->fill(left_ + cursorX_, top_ + cursorY_, ' ', width() - cursorX_, attribute_);
    return *this;
}

Window& Window::putChars(std::uint8_t ch, int count) {
    // With width 5, cursor column 3 and count 10, n is 2 and the cursor ends at 5. A cursor
    // already at or past the right edge, or a count of 0 or less, writes nothing.
    int n = std::min(count, width() - cursorX_);
    if (n <= 0) return *this;
    screen_->fill(left_ + cursorX_, top_ + cursorY_, ch, n, attribute_);
    cursorX_ += n;
    return *this;
}

Window& Window::putString(std::string_view text) {
    screen_->putString(left_ + cursorX_, top_ + cursorY_, text, attribute_);
    // Summed as long so that a very long text cannot overflow int. For width 5, column 3 and
    // "abcdef" this gives min(9, 5) = 5; the max keeps a cursor that moveTo put beyond the width
    // from moving left.
    long advanced = std::min<long>(long(cursorX_) + long(text.size()), width());
    cursorX_ = int(std::max<long>(advanced, cursorX_));
    return *this;
}

Window& Window::printf(const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    // vsnprintf returns the length the whole output needed, not what was stored: for 300
    // characters n is 300 but only 127 fit before the terminator, hence the cut to sizeof buffer -
    // 1. A negative n (format error) writes nothing.
    int n = std::vsnprintf(buffer, sizeof buffer, format, args);
    va_end(args);
    if (n < 0) return *this;
    return putString(std::string_view(buffer, std::min<std::size_t>(std::size_t(n), sizeof buffer - 1)));
}

Window& Window::setCursorVisible(bool on) {
    screen_->showCursor(on);
    return *this;
}

Window& Window::beep() {
    screen_->beep();
    return *this;
}

RootWindow::RootWindow(Screen& screen, const Palette& palette) : Window(screen, palette, nullptr) {
    // The area is the whole screen as sized at construction.
    setTextArea(0, 0, screen.columns() - 1, screen.rows() - 1);
    screen.setBrightBackground(true);
}

RootWindow::~RootWindow() { screen().setBrightBackground(false); }

// Always measured from the full screen, not the current area. On 25 rows, 10 keeps rows 0-9, -10
// keeps rows 15-24, and 0, 25 or -25 leave the whole screen.
void RootWindow::limitRows(int n) {
    int rows = screen().rows();
    if (n > 0 && n < rows) {
        setTextArea(0, 0, screen().columns() - 1, n - 1);
    } else if (n < 0 && -n < rows) {
        setTextArea(0, rows + n, screen().columns() - 1, rows - 1);
    }
}

PopupWindow::PopupWindow(Window& parent, int x, int y, int width, int height, const FrameSet* frame)
    : Window(parent.screen(), parent.palette(), &parent), frame_(frame) {
    int pl = parent.left(), pt = parent.top(), pr = parent.right(), pb = parent.bottom();
    // Centres within the parent's width: 80 columns and width 20 give x = 30.
    if (x == -1) x = (pr - pl + 1 - width) / 2;
    if (y == -1) y = (pb - pt + 1 - height) / 2;
    int f = frameWidth();
    // The outer rectangle (frame included) is moved into the parent, and
    // only shrunk when it is larger than the parent.
    int ol = pl + x - f, ot = pt + y - f;
    int orr = pl + x + width - 1 + f, ob = pt + y + height - 1 + f;
    if (ol < pl) ol = pl;
    // A right overflow shifts the whole rectangle left: x 75, width 10, framed gives 74..85, moved
    // to 68..79, text area 69..78. The clamp before keeps a left overflow from being shifted; the
    // one after shrinks a rectangle wider than the parent.
    if (orr > pr) {
        ol -= orr - pr;
        orr = pr;
    }
    if (ol < pl) ol = pl;
    if (ot < pt) ot = pt;
    if (ob > pb) {
        ot -= ob - pb;
        ob = pb;
    }
    if (ot < pt) ot = pt;
    setTextArea(ol + f, ot + f, orr - f, ob - f);
}

// Named explicitly: while this destructor runs, a subclass's hide can no longer be reached.
PopupWindow::~PopupWindow() { PopupWindow::hide(); }

void PopupWindow::show() {
    if (shown_) return;
    int f = frameWidth();
    // Saved before drawFrame and clear, or the saved cells would be the popup's own; the rectangle
    // includes the frame.
    if (saveUnder_) {
        savedCells_ = screen().saveRect(left() - f, top() - f, right() + f, bottom() + f);
        savedCursor_ = screen().getCursor();
    }
    drawFrame();
    clear();
    shown_ = true;
    // Whatever showCursor returns here is what hide hands back to it, whether or not save-under is
    // on.
    savedCursorVisible_ = screen().showCursor(true);
}

void PopupWindow::hide() {
    if (!shown_) return;
    screen().showCursor(savedCursorVisible_);
    if (saveUnder_) {
        int f = frameWidth();
        // The same outer rectangle as in show; restored cells are exact only when popups over this
        // one were hidden first.
        screen().restoreRect(left() - f, top() - f, right() + f, bottom() + f, savedCells_);
        savedCells_.clear();
        // Releases the saved cells' memory while the window stays alive hidden.
        savedCells_.shrink_to_fit();
        screen().setCursor(savedCursor_.x, savedCursor_.y);
    }
    shown_ = false;
}

void PopupWindow::setTitle(std::string_view title) {
    // A width of 0 or less keeps nothing.
    title_.assign(title.substr(0, std::size_t(std::max(0, width()))));
}

void PopupWindow::setPositionRange(long first, long last) {
    indicatorFirst_ = first;
    indicatorLast_ = last;
}

void PopupWindow::setPosition(long current) {
    indicatorCurrent_ = current;
    drawIndicator();
}

void PopupWindow::setRoles(PaletteRole border, PaletteRole title) {
    borderRole_ = border;
    titleRole_ = title;
}

void PopupWindow::drawFrame() {
    if (!frame_) return;
    Screen& s = screen();
    std::uint8_t attr = palette()[borderRole_];
    int w = width();
    s.fill(left() - 1, top() - 1, frame_->topLeft, 1, attr);
    s.fill(left(), top() - 1, frame_->top, w, attr);
    s.fill(right() + 1, top() - 1, frame_->topRight, 1, attr);
    for (int y = top(); y <= bottom(); ++y) {
        s.fill(left() - 1, y, frame_->left, 1, attr);
        s.fill(right() + 1, y, frame_->right, 1, attr);
    }
    s.fill(left() - 1, bottom() + 1, frame_->bottomLeft, 1, attr);
    s.fill(left(), bottom() + 1, frame_->bottom, w, attr);
    s.fill(right() + 1, bottom() + 1, frame_->bottomRight, 1, attr);
    // The title starts one column right of the corner and is at most width long, so it never
    // covers the top-right corner.
    if (!title_.empty()) s.putString(left(), top() - 1, title_, palette()[titleRole_]);
}

void PopupWindow::drawIndicator() {
    // Only on the window's own frame: without one, or while hidden, the
    // row below belongs to someone else.
    if (!frame_ || !shown_) return;
    char text[16] = "    ";
    // long long, so that a range spanning most of long cannot overflow. Range 0..2 at 0: n = 3, (0
    // - 0 + 1) * 100 / 3 = 33, printed " 33%". An empty range such as 0..-1 leaves four blanks,
    // erasing an earlier value.
    long long n = (long long)indicatorLast_ - indicatorFirst_ + 1;
    if (n > 0) {
        long long percent = ((long long)indicatorCurrent_ - indicatorFirst_ + 1) * 100 / n;
        // A current value outside the range would print more than four
        // characters and overwrite the corner.
        percent = std::clamp(percent, 0LL, 100LL);
        std::snprintf(text, sizeof text, "%3lld%%", percent);
    }
    // Four columns ending at the text area's right column, on the bottom frame line; the corner at
    // right() + 1 is kept.
    screen().putString(right() - 3, bottom() + 1, text, palette()[titleRole_]);
}

}  // namespace quib
