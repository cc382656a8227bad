/*
 * A fake terminal for tests. It keeps a grid of cells that putCells writes and that cell, rowText
 * and dump read back, and present records the cursor and a count of frames. readInput serves a
 * queue of keys, resizes and quit signals, and runs the onRead hook first so that tests can look
 * at the screen while the program waits. Once the queue is empty a waiting read gets Esc, and once
 * a quit has been read every read gets Quit. Both cases abort the test after 1000 such reads.
 */
#include "reader/tui/headless_backend.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace quib {

namespace {
// A program that reads this many keys past the end of the queue is stuck
// in a loop that Esc does not leave; stop the test rather than hang.
constexpr int kMaxReadsPastEnd = 1000;
}  // namespace

// The cell count is computed in size_t, so columns * rows is not multiplied as int.
HeadlessBackend::HeadlessBackend(int columns, int rows, bool colour)
    : columns_(columns), rows_(rows), colour_(colour), cells_(std::size_t(columns) * std::size_t(rows)) {}

void HeadlessBackend::queueKeys(std::initializer_list<KeyCode> keys) {
    for (KeyCode key : keys) queueKey(key);
}

void HeadlessBackend::queueKey(KeyCode key) { keys_.push_back({{TerminalInput::Kind::Key, key}}); }

void HeadlessBackend::queueText(std::string_view text) {
    for (char c : text) queueKey(KeyCode(static_cast<unsigned char>(c)));
}

void HeadlessBackend::queueResize() { keys_.push_back({{TerminalInput::Kind::Resize, KeyCode(0)}}); }

// Sizes are raised to at least 1. readInput changes the grid only for an entry whose column count
// is positive.
void HeadlessBackend::queueResize(int columns, int rows) {
    keys_.push_back({{TerminalInput::Kind::Resize, KeyCode(0)}, std::max(1, columns), std::max(1, rows)});
}

void HeadlessBackend::queueQuit(int signal) {
    keys_.push_back({{TerminalInput::Kind::Quit, KeyCode(signal)}});
}

// Cells outside the grid read as a default Cell, so rowText may safely run past the edges.
Cell HeadlessBackend::cell(int x, int y) const {
    if (x < 0 || y < 0 || x >= columns_ || y >= rows_) return Cell{};
    return cells_[std::size_t(y) * columns_ + x];
}

std::string HeadlessBackend::rowText(int y) const { return rowText(y, 0, columns_); }

std::string HeadlessBackend::rowText(int y, int x, int count) const {
    std::string text;
    for (int i = 0; i < count; ++i) text.push_back(static_cast<char>(cell(x + i, y).ch));
    return text;
}

std::string HeadlessBackend::dump() const {
    std::string out;
    for (int y = 0; y < rows_; ++y) {
        std::string row = rowText(y);
        // Trailing blanks are trimmed. On an all-blank row find_last_not_of gives npos, and npos +
        // 1 wraps to 0, which empties the row.
        row.erase(row.find_last_not_of(' ') + 1);
        out += row;
        out += '\n';
    }
    return out;
}

// Cells that fall outside the grid are skipped one by one, so a row written partly off screen is
// clipped.
void HeadlessBackend::putCells(int x, int y, std::span<const Cell> cells) {
    for (std::size_t i = 0; i < cells.size(); ++i) {
        int cx = x + int(i);
        if (cx < 0 || y < 0 || cx >= columns_ || y >= rows_) continue;
        cells_[std::size_t(y) * columns_ + cx] = cells[i];
    }
}

void HeadlessBackend::present(Point cursor, bool cursorVisible) {
    cursor_ = cursor;
    cursorVisible_ = cursorVisible;
    ++presents_;
}

// A quit at the front of the queue is taken once and then sticks: later reads return Quit even
// when keys remain queued. A sized resize replaces the grid with blank cells. A read that does not
// wait on an empty queue returns a default input and is not counted.
TerminalInput HeadlessBackend::readInput(bool wait) {
    if (onRead_) onRead_();
    if (quitSignal_ == 0 && !keys_.empty() && keys_.front().input.kind == TerminalInput::Kind::Quit) {
        quitSignal_ = keyValue(keys_.front().input.key);
        keys_.pop_front();
    }
    if (quitSignal_ != 0) {
        if (++readsAfterQuit_ > kMaxReadsPastEnd) {
            std::fputs("headless terminal: the program keeps reading keys after it was asked to end\n",
                       stderr);
            std::abort();
        }
        return {TerminalInput::Kind::Quit, KeyCode(0)};
    }
    if (!keys_.empty()) {
        Queued next = keys_.front();
        keys_.pop_front();
        if (next.columns > 0) {
            // A terminal of the new size shows nothing until it is painted.
            columns_ = next.columns;
            rows_ = next.rows;
            cells_.assign(std::size_t(columns_) * std::size_t(rows_), Cell{});
        }
        return next.input;
    }
    if (!wait) return {};
    if (++readsPastEnd_ > kMaxReadsPastEnd) {
        std::fputs("headless terminal: the program keeps reading keys after the queue ran out\n", stderr);
        std::abort();
    }
    return {TerminalInput::Kind::Key, KeyCode::Esc};
}

}  // namespace quib
