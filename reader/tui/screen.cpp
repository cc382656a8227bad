// The Screen keeps the cells itself and tells the backend only about cells
// that really changed, so a full redraw of an unchanged window costs
// nothing on the wire.  Waiting for a key is where changes are shown.
#include "reader/tui/screen.h"

#include <algorithm>
#include <string>
#include <string_view>

namespace quib {

// The size is read once here and kept for the Screen's life, at least 1x1 even if the backend
// reports zero; a later Resize repaints these same cells but never changes columns_ or rows_.
Screen::Screen(TerminalBackend& backend)
    : backend_(backend),
      columns_(std::max(1, backend.columns())),
      rows_(std::max(1, backend.rows())),
      colour_(backend.hasColour()),
      cells_(std::size_t(columns_) * std::size_t(rows_)) {
    // The backend is given the default code page and every row of default cells (blanks in 07h)
    // before anything is drawn; dirty_ starts true, so the first flush presents them.
    backend_.setCodePage(codePage_);
    for (int y = 0; y < rows_; ++y) {
        backend_.putCells(0, y, std::span<const Cell>(&cells_[std::size_t(y) * columns_], columns_));
    }
}

Screen::~Screen() { flush(); }

// Sends the cells [x, x + count) of row y, which must already hold their new values in cells_, to
// the backend; with direct video off it also presents them at once.
void Screen::written(int x, int y, int count) {
    if (count <= 0) return;
    backend_.putCells(x, y, std::span<const Cell>(&cells_[std::size_t(y) * columns_ + x], count));
    dirty_ = true;
    // With direct video off the terminal cursor is left just after the text, at most the last
    // column: putString(44, 7, "You have mail") leaves it at 44 + 13 = 57.
    if (!directVideo_) {
        // Text goes out at once, the terminal cursor following it.
        backend_.present({std::min(x + count, columns_ - 1), y}, cursorVisible_);
        dirty_ = true;  // the cursor still has to go back to cursor_
    }
}

void Screen::fill(int x, int y, std::uint8_t ch, int count, std::uint8_t attr) {
    // Rows outside the screen are dropped whole; columns are clipped to [0, columns_), so fill(18,
    // 1, '#', 100) on a 20-column screen touches only columns 18 and 19.
    if (count <= 0 || y < 0 || y >= rows_) return;
    long from = std::max<long>(x, 0);
    long to = std::min<long>(long(x) + count, columns_);  // exclusive
    if (from >= to) return;
    // Only the changed stretch goes to the backend.
    int first = -1, last = -1;
    // Each cell is compared with its new value, and first and last track the outermost changed
    // columns; unchanged cells between them are still sent.
    for (long i = from; i < to; ++i) {
        Cell& cell = cells_[std::size_t(y) * columns_ + i];
        Cell next{ch, attr};
        if (cell != next) {
            cell = next;
            if (first < 0) first = int(i);
            last = int(i);
        }
    }
    // With direct video off the whole clipped stretch is sent even when nothing changed, so each
    // write still moves the terminal cursor along; with direct video on, an unchanged stretch
    // sends nothing.
    if (!directVideo_) {
        written(int(from), y, int(to - from));
    } else if (first >= 0) {
        written(first, y, last - first + 1);
    }
}

void Screen::putString(int x, int y, std::string_view text, std::uint8_t attr) {
    if (text.empty() || y < 0 || y >= rows_) return;
    long from = std::max<long>(x, 0);
    long to = std::min<long>(long(x) + long(text.size()), columns_);
    if (from >= to) return;
    int first = -1, last = -1;
    for (long i = from; i < to; ++i) {
        Cell& cell = cells_[std::size_t(y) * columns_ + i];
        // text is indexed from the write's start rather than the clipped start: putString(-2, 0,
        // "xyz") has from = 0, to = 1, and cell 0 takes text[0 - (-2)] = 'z'.
        Cell next{static_cast<std::uint8_t>(text[std::size_t(i - x)]), attr};
        if (cell != next) {
            cell = next;
            if (first < 0) first = int(i);
            last = int(i);
        }
    }
    if (!directVideo_) {
        written(int(from), y, int(to - from));
    } else if (first >= 0) {
        written(first, y, last - first + 1);
    }
}

Cell Screen::cellAt(int x, int y) const {
    // Outside the screen a default Cell comes back, a blank in 07h, which is what saveRect stores
    // for those positions.
    if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return Cell{};
    return cells_[std::size_t(y) * columns_ + x];
}

std::vector<Cell> Screen::saveRect(int x1, int y1, int x2, int y2) const {
    std::vector<Cell> saved;
    if (x2 < x1 || y2 < y1) return saved;
    // The buffer holds one cell per position of the inclusive rectangle, row by row, e.g. (4,
    // 2)-(10, 3) gives 7 x 2 = 14 cells.
    saved.reserve(std::size_t(x2 - x1 + 1) * std::size_t(y2 - y1 + 1));
    for (int y = y1; y <= y2; ++y) {
        for (int x = x1; x <= x2; ++x) saved.push_back(cellAt(x, y));
    }
    return saved;
}

void Screen::restoreRect(int x1, int y1, int x2, int y2, const std::vector<Cell>& saved) {
    // i walks saved in the same row-by-row order saveRect used; it moves on for skipped off-screen
    // cells too, so the buffer stays aligned with the rectangle.
    if (x2 < x1 || y2 < y1) return;
    std::size_t i = 0;
    for (int y = y1; y <= y2; ++y) {
        int first = -1, last = -1;
        for (int x = x1; x <= x2; ++x, ++i) {
            // Once saved runs out, each remaining row breaks at once and sends nothing.
            if (i >= saved.size()) break;
            if (x < 0 || y < 0 || x >= columns_ || y >= rows_) continue;
            Cell& cell = cells_[std::size_t(y) * columns_ + x];
            if (cell != saved[i]) {
                cell = saved[i];
                if (first < 0) first = x;
                last = x;
            }
        }
        // Restoring always works on the cell array, whatever -b says;
        // only the changed cells go out.
        if (first >= 0) {
            backend_.putCells(
                first, y,
                std::span<const Cell>(&cells_[std::size_t(y) * columns_ + first], last - first + 1));
            dirty_ = true;
        }
    }
}

void Screen::setCursor(int x, int y) {
    // Coordinates are clamped into the screen, e.g. (100, -3) on 80x25 becomes (79, 0); only a
    // real move marks the screen for the next flush.
    Point p{std::clamp(x, 0, columns_ - 1), std::clamp(y, 0, rows_ - 1)};
    if (p != cursor_) dirty_ = true;
    cursor_ = p;
}

bool Screen::showCursor(bool on) {
    bool was = cursorVisible_;
    if (on != was) dirty_ = true;
    cursorVisible_ = on;
    return was;
}

void Screen::beep() { backend_.beep(); }

void Screen::biosOutput(bool on) {
    // Outside speech mode both calls are ignored, so direct video keeps whatever setDirectVideo
    // gave it.
    if (!speechMode_) return;
    if (on) {
        savedDirectVideo_ = directVideo_;
        directVideo_ = false;
    } else {
        directVideo_ = savedDirectVideo_;
    }
}

void Screen::setCodePage(CodePage page) {
    // Setting the page already in use does nothing; a new page makes the backend redraw every
    // cell, since the same bytes now show differently.
    if (page == codePage_) return;
    codePage_ = page;
    backend_.setCodePage(page);
    backend_.invalidate();
    for (int y = 0; y < rows_; ++y) {
        backend_.putCells(0, y, std::span<const Cell>(&cells_[std::size_t(y) * columns_], columns_));
    }
    dirty_ = true;
}

// Nothing is presented when no cell, cursor position or cursor visibility changed since the last
// present.
void Screen::flush() {
    if (!dirty_) return;
    backend_.present(cursor_, cursorVisible_);
    dirty_ = false;
}

void Screen::pump(bool wait) {
    // Loops until a key is held: changes are flushed before each read, so whatever was drawn is
    // visible while the program waits; a resize only repaints and reads again.
    while (!pending_) {
        flush();
        TerminalInput in = backend_.readInput(wait);
        switch (in.kind) {
            case TerminalInput::Kind::Key:
                pending_ = in.key;
                break;
            case TerminalInput::Kind::Resize:
                // The terminal may show anything now: send every cell again.
                backend_.invalidate();
                for (int y = 0; y < rows_; ++y) {
                    backend_.putCells(0, y,
                                      std::span<const Cell>(&cells_[std::size_t(y) * columns_], columns_));
                }
                dirty_ = true;
                break;
            // A request to end is turned into Esc, so callers see it as an ordinary key that every
            // modal loop leaves on.
            case TerminalInput::Kind::Quit:
                pending_ = KeyCode::Esc;
                break;
            case TerminalInput::Kind::None:
                // Not waiting and nothing typed: return with pending_ still empty, which
                // keyWaiting reports as false.
                if (!wait) return;
                break;
        }
    }
}

KeyCode Screen::readKey() {
    // A key typed before the request to end is not acted on.
    if (quitting()) pending_.reset();
    pump(true);
    KeyCode key = *pending_;
    pending_.reset();
    return key;
}

bool Screen::keyWaiting() {
    if (quitting()) pending_.reset();
    pump(false);
    return pending_.has_value();
}

bool Screen::escapePressed() {
    // keyWaiting does not wait, so with no key this returns false without blocking; otherwise the
    // key is read and lost unless it was Esc.
    if (!keyWaiting()) return false;
    return readKey() == KeyCode::Esc;
}

void Screen::suspend() {
    // Pending changes are shown before the terminal is handed over, so the picture is complete
    // when the child gives it back.
    flush();
    backend_.suspend();
}

void Screen::resume() {
    // The terminal may show anything after a child program, so every cell is sent again and
    // presented at once.
    backend_.resume();
    backend_.invalidate();
    for (int y = 0; y < rows_; ++y) {
        backend_.putCells(0, y, std::span<const Cell>(&cells_[std::size_t(y) * columns_], columns_));
    }
    dirty_ = true;
    flush();
}

namespace {

bool isUsable(const TerminalBackend& backend, int minColumns, int minRows) {
    return backend.columns() >= minColumns && backend.rows() >= minRows;
}

// The notice, broken into rows of the terminal's width at blanks (a word
// longer than a row at the row's end); what does not fit is left out.
void showTooSmall(TerminalBackend& backend, int minColumns, int minRows) {
    const std::size_t columns = std::size_t(std::max(1, backend.columns()));
    const int rows = std::max(1, backend.rows());
    const std::string text = "The terminal is too small: quib needs " + std::to_string(minColumns) + "x" +
                             std::to_string(minRows) + ". Make it larger, or press Esc to leave.";
    backend.invalidate();
    std::vector<Cell> row(columns);
    std::string_view rest = text;
    for (int y = 0; y < rows; ++y) {
        // Each row takes at most a row's width; when text remains past it, the row ends at the
        // last blank within width + 1 characters, or is cut at the width when there is none.
        std::size_t take = std::min(rest.size(), columns);
        if (take < rest.size()) {
            // On a 10-column terminal: "The termina" has its blank at 3, so row 0 is "The"; then
            // "terminal is" gives "terminal" and "is too smal" gives "is too".
            std::size_t blank = rest.substr(0, take + 1).rfind(' ');
            if (blank != std::string_view::npos && blank > 0) take = blank;
        }
        for (std::size_t x = 0; x < columns; ++x)
            row[x] = Cell{x < take ? std::uint8_t(rest[x]) : std::uint8_t(' '), 0x07};
        backend.putCells(0, y, row);
        rest.remove_prefix(take);
        while (!rest.empty() && rest.front() == ' ') rest.remove_prefix(1);
    }
    backend.present({0, 0}, false);
}

}  // namespace

SizeWait waitForUsableSize(TerminalBackend& backend, int minColumns, int minRows) {
    // A terminal already large enough returns at once, drawing and reading nothing.
    if (isUsable(backend, minColumns, minRows)) return SizeWait::Usable;
    showTooSmall(backend, minColumns, minRows);
    for (;;) {
        TerminalInput in = backend.readInput(true);
        switch (in.kind) {
            case TerminalInput::Kind::Resize:
                // Each resize is checked again; a size still too small redraws the notice laid out
                // for the new width.
                if (isUsable(backend, minColumns, minRows)) return SizeWait::Usable;
                showTooSmall(backend, minColumns, minRows);
                break;
            case TerminalInput::Kind::Key:
                // Only Esc ends the wait; other keys and empty reads are ignored.
                if (in.key == KeyCode::Esc) return SizeWait::Left;
                break;
            case TerminalInput::Kind::Quit:
                return SizeWait::Quit;
            case TerminalInput::Kind::None:
                break;
        }
    }
}

}  // namespace quib
