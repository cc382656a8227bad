// A terminal for tests: it keeps every cell the Screen puts (visible at
// once, no present() needed), plays back queued keys and records the
// cursor, beeps and presents.
//
//   HeadlessBackend term(80, 25);
//   Screen screen(term);
//   term.queueKeys({KeyCode::Down, KeyCode::Esc});
//   ... run a screen ...
//   EXPECT_EQ(term.rowText(3).substr(2, 11), "comp.lang.c");
#pragma once

#include <csignal>
#include <deque>
#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "reader/tui/terminal_backend.h"

namespace quib {

class HeadlessBackend final : public TerminalBackend {
  public:
    explicit HeadlessBackend(int columns = 80, int rows = 25, bool colour = true);

    // Keys the program will read, in order.
    void queueKeys(std::initializer_list<KeyCode> keys);
    void queueKey(KeyCode key);
    // Each byte of text as a typed character.
    void queueText(std::string_view text);
    // A change of size seen by the next read (cells stay at the start size).
    void queueResize();
    // A change to the given size: from that read on the terminal reports it
    // and holds that many cells, all blank.
    void queueResize(int columns, int rows);
    // A request to end the program (as a SIGHUP or SIGTERM would make it)
    // when the reads reach this point of the queue; keys queued after it are
    // never handed out.
    void queueQuit(int signal = SIGHUP);
    // The same at once, e.g. from an onRead hook: as if the signal arrived
    // while the program waited for that key.
    void requestQuit(int signal = SIGHUP) { quitSignal_ = signal; }
    std::size_t pendingKeys() const { return keys_.size(); }
    // Called before each key is handed out (and before a read that finds
    // the queue empty), to look at the screen in the middle of a run.
    void onRead(std::function<void()> hook) { onRead_ = std::move(hook); }
    // A read with no key left gets Esc, so screens end instead of hanging;
    // this counts those reads.  A program that keeps reading past the end
    // is stopped with a message (a test would hang otherwise).
    int readsPastEnd() const { return readsPastEnd_; }
    // Reads that reported the quit request.  A program that keeps reading
    // after it (a loop that does not leave on it) is stopped the same way.
    int readsAfterQuit() const { return readsAfterQuit_; }

    Cell cell(int x, int y) const;
    std::uint8_t attributeAt(int x, int y) const { return cell(x, y).attr; }
    // The bytes of a row, or of `count` cells of it from column x.
    std::string rowText(int y) const;
    std::string rowText(int y, int x, int count) const;
    // Every row joined with '\n', trailing blanks removed: for failure output.
    std::string dump() const;

    // As of the last present().
    Point cursor() const { return cursor_; }
    bool cursorVisible() const { return cursorVisible_; }
    int presents() const { return presents_; }
    int invalidations() const { return invalidations_; }
    int beeps() const { return beeps_; }
    bool suspended() const { return suspended_; }
    CodePage codePage() const { return codePage_; }

    int columns() const override { return columns_; }
    int rows() const override { return rows_; }
    bool hasColour() const override { return colour_; }
    void setCodePage(CodePage page) override { codePage_ = page; }
    void putCells(int x, int y, std::span<const Cell> cells) override;
    void present(Point cursor, bool cursorVisible) override;
    void invalidate() override { ++invalidations_; }
    TerminalInput readInput(bool wait) override;
    int quitSignal() const override { return quitSignal_; }
    void beep() override { ++beeps_; }
    void suspend() override { suspended_ = true; }
    void resume() override { suspended_ = false; }

  private:
    int columns_;
    int rows_;
    bool colour_;
    std::vector<Cell> cells_;
    struct Queued {
        TerminalInput input;
        int columns = 0;  // the new size of a Resize; 0 keeps the size
        int rows = 0;
    };
    std::deque<Queued> keys_;
    std::function<void()> onRead_;
    Point cursor_;
    bool cursorVisible_ = true;
    int presents_ = 0;
    int invalidations_ = 0;
    int beeps_ = 0;
    int readsPastEnd_ = 0;
    int readsAfterQuit_ = 0;
    int quitSignal_ = 0;
    bool suspended_ = false;
    CodePage codePage_ = CodePage::Cp437;
};

}  // namespace quib
