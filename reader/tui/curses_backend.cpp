// The real terminal, through ncursesw.  This is the only file that
// includes <curses.h>.
//
// Output: the Screen hands over changed cells; they go into curses' window
// at once and reach the terminal on present(), where curses sends only the
// difference.  Bytes are shown through the code page's Unicode mapping; in
// a locale that is not UTF-8 the box characters become the terminal's
// line-drawing set and other bytes above 127 show as '?'.
//
// Colours: DOS attributes are foreground and background 0-15.  With 16
// colours and at least 256 pairs every attribute gets a pair of its own;
// with 8 colours bright foregrounds are bold and bright backgrounds their
// dark twins; without colours the attribute becomes reverse, bold and
// underline like a monochrome adapter.
//
// Input: raw mode (Ctrl+C, Ctrl+\, Ctrl+S are keys; Ctrl+Z stops the
// program as a shell job), curses' keypad translation off; bytes go
// through decodeKey.
//
// Restoring the terminal: the codes that put it back are prepared at
// open, so a signal handler can write them with write(2) and reset the tty
// modes with tcsetattr(3), both safe there.  The alternate screen is not
// used: like the text screen this imitates, the picture stays after exit.
//
// Hang-up and termination (SIGHUP, SIGTERM): the handler only notes the
// signal and writes a byte to a pipe.  The key wait polls that pipe beside
// the terminal, so the request is seen at once, and from then on every read
// reports it: the screens unwind and the program shuts down in its normal
// order (the newsrc and readart are saved).  A second such signal within
// kSameRequestMs is the same request delivered twice (the session
// manager's SIGTERM and SIGHUP, a shell passing on a hang-up); one coming
// later means the shut-down is taking too long, and it ends the program at
// once with the terminal restored.
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <clocale>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "reader/tui/key_decoder.h"
#include "reader/tui/tui.h"

#define NCURSES_WIDECHAR 1
#include <curses.h>

namespace quib {
namespace {

// What a signal handler needs to restore the terminal.  Set while a
// CursesBackend is open; read only by restoreTerminalNow.
volatile std::sig_atomic_t gTerminalActive = 0;
// While a child program has the terminal it is in the shell's modes and
// belongs to the child: nothing is written to it then.
volatile std::sig_atomic_t gTerminalSuspended = 0;
char gRestoreCodes[512];
std::size_t gRestoreLength = 0;
struct termios gShellModes;
int gInputFd = 0;
int gOutputFd = 1;

// The first hang-up or termination signal, for the whole process: kept
// after the terminal is closed so that the program can end by it.
volatile std::sig_atomic_t gQuitSignal = 0;
// When it came (monotonic milliseconds).  Written only with both signals
// blocked: in their handler, or by markHangUp.
std::int64_t gQuitAtMs = 0;
// The handler writes a byte here; the key wait polls the read end.  Made
// once and kept for the process's life, so the handler never writes to a
// descriptor that was closed and reused.
volatile std::sig_atomic_t gWakeRead = -1;
volatile std::sig_atomic_t gWakeWrite = -1;
volatile std::sig_atomic_t gContinued = 0;  // set by onContinue

constexpr std::int64_t kSameRequestMs = 2000;
// Reads that keep failing although the terminal reports input: it is gone.
constexpr int kMaxFailedReads = 100;
// Reads after the quit request: far more than unwinding the deepest stack
// of screens takes.  A loop that keeps reading does not leave on Esc; the
// program then ends at once rather than spin.
constexpr int kMaxReadsAfterQuit = 10000;
// Ctrl+Z, which raw mode delivers as a byte rather than as SIGTSTP.
constexpr KeyCode kSuspendKey = KeyCode(26);

std::int64_t monotonicMs() {
    struct timespec now;
    if (clock_gettime(CLOCK_MONOTONIC, &now) != 0) return 0;
    return std::int64_t(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

// Ends the process by the signal's default action; safe in a handler.
[[noreturn]] void dieBy(int sig) {
    struct sigaction sa;
    std::memset(&sa, 0, sizeof sa);
    sa.sa_handler = SIG_DFL;
    sigemptyset(&sa.sa_mask);
    sigaction(sig, &sa, nullptr);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    std::raise(sig);
    _exit(128 + sig);
}

void appendCode(std::string& out, const char* code) {
    if (code != nullptr && code != reinterpret_cast<char*>(-1)) out += code;
}

// A capability string with its padding removed: written with write(2)
// there is nobody to pad.
std::string capability(const char* name) {
    std::string s;
    appendCode(s, tigetstr(const_cast<char*>(name)));
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '$' && i + 1 < s.size() && s[i + 1] == '<') {
            std::size_t end = s.find('>', i);
            if (end != std::string::npos) {
                i = end;
                continue;
            }
        }
        out += s[i];
    }
    return out;
}

extern "C" void onQuitSignal(int sig) {
    const int savedErrno = errno;
    const std::int64_t now = monotonicMs();
    if (gQuitSignal == 0) {
        gQuitSignal = sig;
        gQuitAtMs = now;
        if (int fd = gWakeWrite; fd >= 0) {
            ssize_t ignored = ::write(fd, "q", 1);  // a full pipe already wakes the wait
            (void)ignored;
        }
    } else if (now - gQuitAtMs >= kSameRequestMs) {
        restoreTerminalNow();
        dieBy(sig);
    }
    errno = savedErrno;
}

// SIGCONT: the program was stopped, perhaps by SIGSTOP, which gives no
// chance to hand the terminal back first; the shell has written over the
// screen since.  The next read repaints it whole.
extern "C" void onContinue(int) {
    const int savedErrno = errno;
    gContinued = 1;
    if (int fd = gWakeWrite; fd >= 0) {
        ssize_t ignored = ::write(fd, "c", 1);
        (void)ignored;
    }
    errno = savedErrno;
}

extern "C" void onCrashSignal(int sig) {
    restoreTerminalNow();
    // The handler was installed with SA_RESETHAND: the default action
    // follows once this handler returns.
    std::raise(sig);
}

extern "C" void onIgnoredSignal(int) {}

extern "C" void restoreAtExit() { restoreTerminalNow(); }

// A hang-up found by reading rather than by a signal counts as SIGHUP.
void markHangUp() {
    sigset_t block, old;
    sigemptyset(&block);
    sigaddset(&block, SIGHUP);
    sigaddset(&block, SIGTERM);
    sigprocmask(SIG_BLOCK, &block, &old);
    if (gQuitSignal == 0) {
        gQuitSignal = SIGHUP;
        gQuitAtMs = monotonicMs();
    }
    sigprocmask(SIG_SETMASK, &old, nullptr);
}

bool makeWakePipe() {
    if (gWakeRead >= 0) return true;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    gWakeRead = fds[0];
    gWakeWrite = fds[1];
    return true;
}

constexpr int kQuitSignals[] = {SIGTERM, SIGHUP};
constexpr int kCrashSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT};
// Sent from the keyboard they are keys (raw mode); from outside, as while a
// child program has the terminal, they do not end the reader.  A handler,
// not SIG_IGN, so child programs get the default back at exec.
constexpr int kIgnoredSignals[] = {SIGINT, SIGQUIT};

// DOS colour number -> curses colour number.
constexpr short kCursesColour[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                    COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourMode { Sixteen, Eight, None };

// Box characters of the code pages by their Unicode value, to the
// terminal's line-drawing set for non-UTF-8 locales.
const cchar_t* lineDrawing(char32_t ch) {
    switch (ch) {
        case U'\u2500':
        case U'\u2550':
            return WACS_HLINE;
        case U'\u2502':
        case U'\u2551':
            return WACS_VLINE;
        case U'\u250C':
        case U'\u2554':
        case U'\u2552':
        case U'\u2553':
            return WACS_ULCORNER;
        case U'\u2510':
        case U'\u2557':
        case U'\u2555':
        case U'\u2556':
            return WACS_URCORNER;
        case U'\u2514':
        case U'\u255A':
        case U'\u2558':
        case U'\u2559':
            return WACS_LLCORNER;
        case U'\u2518':
        case U'\u255D':
        case U'\u255B':
        case U'\u255C':
            return WACS_LRCORNER;
        case U'\u251C':
        case U'\u2560':
        case U'\u255E':
        case U'\u255F':
            return WACS_LTEE;
        case U'\u2524':
        case U'\u2563':
        case U'\u2561':
        case U'\u2562':
            return WACS_RTEE;
        case U'\u252C':
        case U'\u2566':
        case U'\u2564':
        case U'\u2565':
            return WACS_TTEE;
        case U'\u2534':
        case U'\u2569':
        case U'\u2567':
        case U'\u2568':
            return WACS_BTEE;
        case U'\u253C':
        case U'\u256C':
        case U'\u256A':
        case U'\u256B':
            return WACS_PLUS;
        case U'\u2591':
        case U'\u2592':
        case U'\u2593':
            return WACS_CKBOARD;
        case U'\u2588':
        case U'\u2584':
        case U'\u2580':
        case U'\u258C':
        case U'\u2590':
            return WACS_BLOCK;
        case U'\u25A0':
        case U'\u2022':
        case U'\u00B7':
        case U'\u2219':
            return WACS_BULLET;
        case U'\u00B0':
            return WACS_DEGREE;
        case U'\u00B1':
            return WACS_PLMINUS;
        case U'\u2264':
            return WACS_LEQUAL;
        case U'\u2265':
            return WACS_GEQUAL;
        case U'\u03C0':
            return WACS_PI;
        case U'\u2191':
        case U'\u25B2':
            return WACS_UARROW;
        case U'\u2193':
        case U'\u25BC':
            return WACS_DARROW;
        case U'\u2190':
        case U'\u25C4':
            return WACS_LARROW;
        case U'\u2192':
        case U'\u25BA':
            return WACS_RARROW;
        default:
            return nullptr;
    }
}

class CursesBackend final : public TerminalBackend {
  public:
    CursesBackend(SCREEN* screen, bool utf8);
    ~CursesBackend() override;

    // Curses takes the new size when it reads a resize.
    int columns() const override { return std::max(1, COLS); }
    int rows() const override { return std::max(1, LINES); }
    bool hasColour() const override { return colourMode_ != ColourMode::None; }
    void setCodePage(CodePage page) override { codePage_ = page; }
    void putCells(int x, int y, std::span<const Cell> cells) override;
    void present(Point cursor, bool cursorVisible) override;
    void invalidate() override { invalidated_ = true; }
    TerminalInput readInput(bool wait) override;
    int quitSignal() const override { return gQuitSignal; }
    void beep() override { ::beep(); }
    void suspend() override;
    void stopForShell();
    void resume() override;

  private:
    void drawCell(int x, int y, Cell cell);
    void colourFor(std::uint8_t attr, attr_t& attrs, int& pair);
    int readByte(int timeoutMs);
    bool waitForInput();
    TerminalInput quitInput();
    void installSignals();
    void restoreSignals();

    SCREEN* screen_;
    bool utf8_;
    ColourMode colourMode_ = ColourMode::None;
    int firstPair_ = 1;
    std::vector<bool> pairReady_;
    CodePage codePage_ = CodePage::Cp437;
    bool invalidated_ = true;
    int cursorState_ = -1;  // as last given to curs_set
    Point lastCursor_;
    std::string pending_;  // bytes read but not yet decoded
    bool resizeSeen_ = false;
    int failedReads_ = 0;
    int readsAfterQuit_ = 0;
    bool suspended_ = false;
    std::vector<std::pair<int, struct sigaction>> oldActions_;
};

CursesBackend::CursesBackend(SCREEN* screen, bool utf8) : screen_(screen), utf8_(utf8) {
    raw();
    noecho();
    // Output keeps turning a line feed into a new line, so a message that
    // something writes on standard error while the screen is up (a fatal
    // error on its way out) reads as lines; curses then moves the cursor
    // without line feeds.
    nl();
    if (struct termios modes; tcgetattr(STDOUT_FILENO, &modes) == 0) {
        modes.c_oflag |= OPOST | ONLCR;
        if (tcsetattr(STDOUT_FILENO, TCSADRAIN, &modes) == 0) def_prog_mode();
    }
    keypad(stdscr, FALSE);
    meta(stdscr, TRUE);
    intrflush(stdscr, FALSE);
    leaveok(stdscr, FALSE);
    scrollok(stdscr, FALSE);

    // Stay on the normal screen.  Curses switches to the alternate one on
    // its first update: let it, switch back at once, and make both switches
    // empty so that it never switches again (also not at endwin or after a
    // child program).
    wrefresh(stdscr);
    {
        std::string back = capability("rmcup");
        for (const char* name : {"smcup", "rmcup"}) {
            char* s = tigetstr(const_cast<char*>(name));
            if (s != nullptr && s != reinterpret_cast<char*>(-1)) s[0] = '\0';
        }
        if (!back.empty()) {
            putp(back.c_str());
            std::fflush(stdout);
        }
    }

    if (has_colors() && start_color() == OK && COLORS >= 8 && COLOR_PAIRS >= 64) {
        if (COLORS >= 16 && COLOR_PAIRS >= 256) {
            colourMode_ = ColourMode::Sixteen;
            firstPair_ = COLOR_PAIRS > 256 ? 1 : 0;
        } else {
            colourMode_ = ColourMode::Eight;
        }
        // Pair 0 is the terminal's own colours: the 8-colour mode uses it
        // for light grey on black.  Curses then also leaves the last row
        // alone at the end instead of blanking it in the default colours.
        use_default_colors();
        pairReady_.assign(257, false);
    }

    // The codes a signal handler writes: plain attributes and colours,
    // the whole screen as scroll region, the cursor shown, at the start of
    // the last row, and a new line for the shell's prompt.
    const int rows = std::max(1, LINES);
    std::string codes;
    codes += capability("sgr0");
    codes += capability("op");
    if (const char* csr = tigetstr(const_cast<char*>("csr"));
        csr != nullptr && csr != reinterpret_cast<char*>(-1))
        appendCode(codes, tiparm(csr, 0, rows - 1));
    codes += capability("cnorm");
    if (const char* cup = tigetstr(const_cast<char*>("cup"));
        cup != nullptr && cup != reinterpret_cast<char*>(-1))
        appendCode(codes, tiparm(cup, rows - 1, 0));
    codes += "\r\n";
    gRestoreLength = std::min(codes.size(), sizeof gRestoreCodes);
    std::memcpy(gRestoreCodes, codes.data(), gRestoreLength);
    gTerminalActive = 1;
    installSignals();
}

CursesBackend::~CursesBackend() {
    if (!suspended_) endwin();
    // endwin leaves the cursor on the bottom row; put it where the program
    // last had it (the end of the main flow puts it on the last row of the
    // RootWindow).
    if (const char* cup = tigetstr(const_cast<char*>("cup"));
        cup != nullptr && cup != reinterpret_cast<char*>(-1)) {
        if (const char* move = tiparm(cup, lastCursor_.y, lastCursor_.x)) putp(move);
    }
    std::fflush(stdout);
    gTerminalActive = 0;
    restoreSignals();
    delscreen(screen_);
}

void CursesBackend::installSignals() {
    auto install = [this](int sig, void (*handler)(int), int flags, bool onlyOverDefault) {
        struct sigaction old;
        if (sigaction(sig, nullptr, &old) != 0) return;
        if (onlyOverDefault && old.sa_handler != SIG_DFL) return;  // e.g. a sanitizer's
        struct sigaction sa;
        std::memset(&sa, 0, sizeof sa);
        sa.sa_handler = handler;
        sa.sa_flags = flags;
        sigemptyset(&sa.sa_mask);
        // The two quit signals never interrupt each other's handler.
        for (int other : kQuitSignals) sigaddset(&sa.sa_mask, other);
        if (sigaction(sig, &sa, nullptr) == 0) oldActions_.emplace_back(sig, old);
    };
    // SA_RESTART: a wait for a child program goes on; the key wait's poll
    // is never restarted, and the pipe wakes it anyway.
    for (int sig : kQuitSignals) install(sig, onQuitSignal, SA_RESTART, false);
    install(SIGCONT, onContinue, SA_RESTART, false);
    for (int sig : kCrashSignals) install(sig, onCrashSignal, SA_RESETHAND, true);
    for (int sig : kIgnoredSignals) install(sig, onIgnoredSignal, SA_RESTART, false);
}

void CursesBackend::restoreSignals() {
    for (auto it = oldActions_.rbegin(); it != oldActions_.rend(); ++it)
        sigaction(it->first, &it->second, nullptr);
    oldActions_.clear();
}

void CursesBackend::colourFor(std::uint8_t attr, attr_t& attrs, int& pair) {
    int fg = attr & 0x0F;
    int bg = attr >> 4;
    attrs = A_NORMAL;
    pair = 0;
    switch (colourMode_) {
        case ColourMode::Sixteen:
            pair = firstPair_ + attr;
            if (pair != 0 && !pairReady_[pair]) {
                init_pair(short(pair), short(kCursesColour[fg & 7] + (fg & 8)),
                          short(kCursesColour[bg & 7] + (bg & 8)));
                pairReady_[pair] = true;
            }
            break;
        case ColourMode::Eight:
            pair = ((fg & 7) + 8 * (bg & 7)) ^ 7;  // light grey on black is pair 0
            if (pair != 0 && !pairReady_[pair]) {
                init_pair(short(pair), kCursesColour[fg & 7], kCursesColour[bg & 7]);
                pairReady_[pair] = true;
            }
            if (fg & 8) attrs |= A_BOLD;
            break;
        case ColourMode::None:
            if ((bg & 7) != 0) attrs |= A_REVERSE;
            if (fg & 8) attrs |= A_BOLD;
            if ((fg & 7) == 1 && (bg & 7) == 0) attrs |= A_UNDERLINE;
            break;
    }
}

void CursesBackend::drawCell(int x, int y, Cell cell) {
    attr_t attrs;
    int pair;
    colourFor(cell.attr, attrs, pair);
    char32_t ch = codePageToUnicode(codePage_, cell.ch);
    cchar_t out;
    if (utf8_) {
        wchar_t text[2] = {static_cast<wchar_t>(ch), L'\0'};
        setcchar(&out, text, attrs, short(pair), &pair);
    } else if (const cchar_t* line = ch >= 0x80 ? lineDrawing(ch) : nullptr) {
        wchar_t text[CCHARW_MAX + 1] = {};
        attr_t lineAttrs = 0;
        short linePair = 0;
        getcchar(line, text, &lineAttrs, &linePair, nullptr);
        setcchar(&out, text, lineAttrs | attrs, short(pair), &pair);
    } else {
        wchar_t text[2] = {static_cast<wchar_t>(ch >= 0x20 && ch < 0x7F ? ch : U'?'), L'\0'};
        if (ch == U' ') text[0] = L' ';
        setcchar(&out, text, attrs, short(pair), &pair);
    }
    // The bottom-right cell reports an error (the cursor cannot move on)
    // but is written.
    mvwadd_wch(stdscr, y, x, &out);
}

void CursesBackend::putCells(int x, int y, std::span<const Cell> cells) {
    int maxY = getmaxy(stdscr), maxX = getmaxx(stdscr);
    if (y < 0 || y >= maxY) return;
    for (std::size_t i = 0; i < cells.size(); ++i) {
        int cx = x + int(i);
        if (cx < 0) continue;
        if (cx >= maxX) break;
        drawCell(cx, y, cells[i]);
    }
}

void CursesBackend::present(Point cursor, bool cursorVisible) {
    lastCursor_ = cursor;
    if (suspended_) return;
    if (invalidated_) {
        clearok(curscr, TRUE);
        invalidated_ = false;
    }
    int state = cursorVisible ? 1 : 0;
    if (state != cursorState_) {
        curs_set(state);
        cursorState_ = state;
    }
    wmove(stdscr, std::clamp(cursor.y, 0, std::max(0, getmaxy(stdscr) - 1)),
          std::clamp(cursor.x, 0, std::max(0, getmaxx(stdscr) - 1)));
    wrefresh(stdscr);
}

int CursesBackend::readByte(int timeoutMs) {
    wtimeout(stdscr, timeoutMs);
    return wgetch(stdscr);
}

// Waits until the terminal has input or a quit signal (or any other
// signal, such as a resize) arrives; true when the terminal reported input.
bool CursesBackend::waitForInput() {
    struct pollfd fds[2] = {{gInputFd, POLLIN, 0}, {gWakeRead, POLLIN, 0}};
    int n = ::poll(fds, gWakeRead >= 0 ? 2 : 1, -1);
    if (n <= 0) return false;
    if (fds[1].revents != 0) {
        char drain[64];
        while (::read(gWakeRead, drain, sizeof drain) > 0) {
        }
    }
    return fds[0].revents != 0;
}

TerminalInput CursesBackend::quitInput() {
    if (++readsAfterQuit_ > kMaxReadsAfterQuit) {
        restoreTerminalNow();
        dieBy(gQuitSignal);
    }
    return {TerminalInput::Kind::Quit, KeyCode(0)};
}

TerminalInput CursesBackend::readInput(bool wait) {
    KeyDecoderMode mode{utf8_, codePage_};
    bool inputReported = false;
    for (;;) {
        if (gQuitSignal != 0) return quitInput();
        if (resizeSeen_) {
            resizeSeen_ = false;
            return {TerminalInput::Kind::Resize, KeyCode(0)};
        }
        if (gContinued != 0 && !suspended_) {
            // Back from a stop: the terminal's modes may have been reset
            // and its screen written over; a resize repaints every cell.
            gContinued = 0;
            reset_prog_mode();
            return {TerminalInput::Kind::Resize, KeyCode(0)};
        }
        if (!pending_.empty()) {
            KeyDecoding d = decodeKey(pending_, false, mode);
            if (d.kind == KeyDecoding::Kind::NeedMore) {
                int c = readByte(kSequenceDelayMs);
                if (c >= 0 && c < 256) {
                    pending_.push_back(static_cast<char>(c));
                    continue;
                }
                if (c == KEY_RESIZE) resizeSeen_ = true;
                d = decodeKey(pending_, true, mode);
            }
            pending_.erase(0, d.length);
            if (d.kind == KeyDecoding::Kind::Key && d.key == kSuspendKey) {
                stopForShell();
                continue;
            }
            if (d.kind == KeyDecoding::Kind::Key) return {TerminalInput::Kind::Key, d.key};
            continue;
        }
        // Never a blocking read: the wait is the poll below, which a quit
        // signal cuts short.
        int c = readByte(0);
        if (c == KEY_RESIZE) return {TerminalInput::Kind::Resize, KeyCode(0)};
        if (c >= 0 && c < 256) {
            failedReads_ = 0;
            pending_.push_back(static_cast<char>(c));
            continue;
        }
        // Input reported but nothing to read, again and again: the terminal
        // is gone (end of input without a hang-up signal).  Shut down as a
        // hang-up would.
        if (inputReported && ++failedReads_ >= kMaxFailedReads) {
            markHangUp();
            continue;
        }
        if (!wait) return {};
        inputReported = waitForInput();
    }
}

// Ctrl+Z: stop as a shell job would.  Curses' own SIGTSTP handler hands
// the terminal back before the stop and repaints the whole screen after
// fg.  Where nobody could resume the program (no job control: the signal
// is ignored, or the kernel drops it for an orphaned process group) nothing
// happens and the key is merely swallowed.
void CursesBackend::stopForShell() {
    if (gQuitSignal != 0) return;
    std::fflush(stdout);
    ::kill(0, SIGTSTP);
    invalidated_ = true;
    cursorState_ = -1;
}

void CursesBackend::suspend() {
    if (suspended_) return;
    def_prog_mode();
    endwin();
    std::fflush(stdout);
    gTerminalSuspended = 1;
    suspended_ = true;
}

void CursesBackend::resume() {
    if (!suspended_) return;
    gTerminalSuspended = 0;
    reset_prog_mode();
    suspended_ = false;
    invalidated_ = true;
    cursorState_ = -1;
}

bool isUtf8Locale() {
    const char* codeset = nl_langinfo(CODESET);
    return codeset != nullptr && (std::strcmp(codeset, "UTF-8") == 0 || std::strcmp(codeset, "utf8") == 0);
}

}  // namespace

void restoreTerminalNow() {
    if (!gTerminalActive || gTerminalSuspended) return;
    gTerminalActive = 0;
    const char* p = gRestoreCodes;
    std::size_t left = gRestoreLength;
    while (left > 0) {
        ssize_t n = ::write(gOutputFd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        p += n;
        left -= std::size_t(n);
    }
    tcsetattr(gInputFd, TCSADRAIN, &gShellModes);
}

std::unique_ptr<TerminalBackend> openTerminal(std::string* error) {
    auto fail = [error](std::string why) {
        if (error) *error = std::move(why);
        return nullptr;
    };
    if (gTerminalActive) return fail("the terminal is already open");
    if (!isatty(STDIN_FILENO) || !isatty(STDOUT_FILENO))
        return fail("standard input and output must be a terminal");
    std::setlocale(LC_CTYPE, "");
    bool utf8 = isUtf8Locale();
    gInputFd = STDIN_FILENO;
    gOutputFd = STDOUT_FILENO;
    if (!makeWakePipe()) return fail(std::string("cannot make a pipe: ") + std::strerror(errno));
    if (tcgetattr(gInputFd, &gShellModes) != 0) return fail("cannot read the terminal's modes");
    const char* term = std::getenv("TERM");
    if (term == nullptr || *term == '\0') return fail("TERM is not set");
    SCREEN* screen = newterm(term, stdout, stdin);
    if (screen == nullptr) return fail(std::string("unknown terminal type ") + term);
    set_term(screen);
    const char* cup = tigetstr(const_cast<char*>("cup"));
    if (cup == nullptr || cup == reinterpret_cast<char*>(-1)) {
        endwin();
        delscreen(screen);
        return fail(std::string("terminal type ") + term + " cannot place the cursor");
    }
    static bool exitHookInstalled = false;
    if (!exitHookInstalled) {
        std::atexit(restoreAtExit);
        exitHookInstalled = true;
    }
    return std::make_unique<CursesBackend>(screen, utf8);
}

int endingSignal() { return gQuitSignal; }

void endBySignal(int signal) { dieBy(signal); }

}  // namespace quib
