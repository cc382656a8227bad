// The full-screen terminal dialogs: the main dialog, the About box, message
// boxes, the file prompt of Browse, and the "Retrieving Dates" progress
// dialog.  The only file that includes <curses.h>.
//
// Keys are read from the event loop: standard input is watched, and what
// arrives goes to the progress dialog as commands while a run is going on,
// and into a queue otherwise, from which the modal boxes take their keys.
// So SIGTERM and SIGHUP reach the program in every dialog, and the terminal
// is always given back.
#include <curses.h>
#include <dirent.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <deque>
#include <functional>

#include "checker/app/app.h"

namespace pagemind {

namespace {

// What WaitKey returns when the loop ended without a key, that is when a signal came; every modal
// box treats it as cancel.
constexpr int kKeyNone = -1;
// ReadKeys lowercases the letter, so Alt+Shift+A also arrives as kAltBase + 'a'.
constexpr int kAltBase = 0x10000;  // Alt+c arrives as kAltBase + c
constexpr int kEsc = 27;

// Display width of UTF-8 text, counting one column per character.
int Columns(std::string_view s) {
    // Counts every byte that is not a UTF-8 continuation byte (10xxxxxx), so "é" (two bytes)
    // counts 1; wide characters also count 1.
    int n = 0;
    for (unsigned char c : s)
        if ((c & 0xc0) != 0x80) ++n;
    return n;
}

// The longest prefix of s that fits in `width` columns.
std::string_view Fit(std::string_view s, int width) {
    int n = 0;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // n counts lead bytes; the one whose index equals width starts the first character that
        // does not fit, and the cut is made before it. Example: "abcd" with width 2 cuts at i = 2,
        // giving "ab".
        if ((static_cast<unsigned char>(s[i]) & 0xc0) != 0x80 && n++ == width) return s.substr(0, i);
    }
    return s;
}

void Put(int y, int x, std::string_view text, int width = -1, attr_t attr = A_NORMAL) {
    // A negative width draws the text whole; a positive width truncates and pads with spaces to
    // exactly width columns, so shorter text overwrites what was there before.
    std::string shown(width < 0 ? text : Fit(text, width));
    if (width > 0) shown += std::string(std::max(0, width - Columns(shown)), ' ');
    attron(attr);
    mvaddstr(y, x, shown.c_str());
    attroff(attr);
}

void Frame(int y, int x, int h, int w, std::string_view title) {
    // Blanks the whole box area row by row before drawing the border, so the box hides what lies
    // behind it.
    for (int r = y; r < y + h; ++r) Put(r, x, "", w);
    mvaddch(y, x, ACS_ULCORNER);
    mvaddch(y, x + w - 1, ACS_URCORNER);
    mvaddch(y + h - 1, x, ACS_LLCORNER);
    mvaddch(y + h - 1, x + w - 1, ACS_LRCORNER);
    mvhline(y, x + 1, ACS_HLINE, w - 2);
    mvhline(y + h - 1, x + 1, ACS_HLINE, w - 2);
    mvvline(y + 1, x, ACS_VLINE, h - 2);
    mvvline(y + 1, x + w - 1, ACS_VLINE, h - 2);
    if (!title.empty()) {
        std::string t = " " + std::string(title) + " ";
        // Centres the title on the top edge: with w = 20 and " Pagemind " (10 columns), it starts
        // 5 columns in.
        Put(y, x + (w - Columns(t)) / 2, t, -1, A_BOLD);
    }
}

// A label with '&' marking its hot key, drawn with that letter underlined.
void PutLabel(int y, int x, std::string_view label, attr_t attr = A_NORMAL) {
    move(y, x);
    attron(attr);
    for (std::size_t i = 0; i < label.size(); ++i) {
        // The character after '&' is drawn underlined and the '&' itself is not drawn; a trailing
        // '&' is drawn as it stands.
        if (label[i] == '&' && i + 1 < label.size()) {
            attron(A_UNDERLINE);
            addnstr(&label[++i], 1);
            attroff(A_UNDERLINE);
        } else {
            addnstr(&label[i], 1);
        }
    }
    attroff(attr);
}

int LabelColumns(std::string_view label) {
    // Subtracts one column for the '&', which PutLabel does not draw.
    return Columns(label) - (label.find('&') != std::string_view::npos);
}

void PutButton(int y, int x, std::string_view label, bool focused) {
    attr_t a = focused ? A_REVERSE : A_NORMAL;
    // A button is "[ label ]", four columns wider than its label; the focused one is drawn
    // reversed.
    Put(y, x, "[ ", -1, a);
    PutLabel(y, x + 2, label, a);
    Put(y, x + 2 + LabelColumns(label), " ]", -1, a);
}

// One line of editable text with horizontal scrolling.
struct CEditLine {
    std::string text;
    // Stays on a character boundary, since every move and edit goes through prev and next.
    std::size_t cursor = 0;  // byte offset
    int scroll = 0;          // first column shown

    void End() { cursor = text.size(); }
    bool Key(int key) {
        auto prev = [&] {
            // Steps back over continuation bytes to the lead byte of the previous character; at 0
            // it stays at 0.
            std::size_t i = cursor;
            while (i > 0 && (static_cast<unsigned char>(text[--i]) & 0xc0) == 0x80) {
            }
            return i;
        };
        auto next = [&] {
            // Steps past the lead byte, then past its continuation bytes, stopping at the text's
            // end.
            std::size_t i = cursor;
            if (i < text.size()) ++i;
            while (i < text.size() && (static_cast<unsigned char>(text[i]) & 0xc0) == 0x80) ++i;
            return i;
        };
        switch (key) {
            case KEY_LEFT:
                cursor = prev();
                return true;
            case KEY_RIGHT:
                cursor = next();
                return true;
            case KEY_HOME:
                cursor = 0;
                return true;
            case KEY_END:
                cursor = text.size();
                return true;
            // KEY_BACKSPACE, 127 and 8 (Ctrl+H) all delete the whole character before the cursor.
            case KEY_BACKSPACE:
            case 127:
            case 8:
                if (cursor > 0) {
                    std::size_t p = prev();
                    text.erase(p, cursor - p);
                    cursor = p;
                }
                return true;
            case KEY_DC:
                if (cursor < text.size()) text.erase(cursor, next() - cursor);
                return true;
            default:
                break;
        }
        // Control characters, 127, Alt combinations and curses key codes are not inserted; the
        // rest is encoded as UTF-8, e.g. U+00E9 becomes 0xC3 0xA9.
        if (key >= 32 && key != 127 && key < kAltBase && key < KEY_MIN) {
            char utf8[4];
            int n = 0;
            unsigned cp = static_cast<unsigned>(key);
            if (cp < 0x80) {
                utf8[n++] = char(cp);
            } else if (cp < 0x800) {
                utf8[n++] = char(0xc0 | (cp >> 6));
                utf8[n++] = char(0x80 | (cp & 0x3f));
            } else if (cp < 0x10000) {
                utf8[n++] = char(0xe0 | (cp >> 12));
                utf8[n++] = char(0x80 | ((cp >> 6) & 0x3f));
                utf8[n++] = char(0x80 | (cp & 0x3f));
            } else {
                utf8[n++] = char(0xf0 | (cp >> 18));
                utf8[n++] = char(0x80 | ((cp >> 12) & 0x3f));
                utf8[n++] = char(0x80 | ((cp >> 6) & 0x3f));
                utf8[n++] = char(0x80 | (cp & 0x3f));
            }
            text.insert(cursor, utf8, std::size_t(n));
            cursor += std::size_t(n);
            return true;
        }
        // Unhandled keys (Tab, Enter, function keys) return false, so the caller can act on them.
        return false;
    }
    // Draws the field; returns the cursor's column when focused.
    int Draw(int y, int x, int width, bool focused) {
        // col is the cursor's column in the whole text; scroll moves just enough to keep it inside
        // the field. Example: width 10, col 15 gives scroll 6, and the cursor shows 9 columns in.
        int col = Columns(std::string_view(text).substr(0, cursor));
        if (col < scroll) scroll = col;
        if (col >= scroll + width) scroll = col - width + 1;
        std::string_view shown = text;
        // Drops scroll characters, each being a lead byte and its continuation bytes.
        for (int skipped = 0; skipped < scroll && !shown.empty();) {
            shown.remove_prefix(1);
            while (!shown.empty() && (static_cast<unsigned char>(shown[0]) & 0xc0) == 0x80)
                shown.remove_prefix(1);
            ++skipped;
        }
        // The underline shows the field's full width, because Put pads it with spaces.
        Put(y, x, shown, width, focused ? A_UNDERLINE | A_BOLD : A_UNDERLINE);
        return x + col - scroll;
    }
};

class CTerminalUi;

// The progress dialog's face.
class CTerminalProgress : public CProgressView {
  public:
    // Keeps the interface to redraw the background under the dialog and to route keys.
    explicit CTerminalProgress(CTerminalUi& ui) : m_ui(ui) {}
    void Attach(CEventLoop& loop, HTARGET dialog) override;
    void Show(const CProgressState& state) override;
    void Detach() override;
    void Key(int key);
    void Draw();

  private:
    CTerminalUi& m_ui;
    // Null while detached, so Key ignores keys that come after the run ended.
    CEventLoop* m_loop = nullptr;
    HTARGET m_dialog = 0;
    CProgressState m_state;
    // Which button Enter and Space press: Cancel (skip) when false, Abort when true.
    bool m_abortFocused = false;
};

class CTerminalUi : public CUserInterface {
  public:
    // m_progress only stores the reference here, so passing the object still under construction is
    // fine.
    explicit CTerminalUi(CEventLoop& loop) : m_loop(loop), m_progress(*this) {}
    ~CTerminalUi() { Stop(); }

    bool Start() {
        // The locale must be set before newterm so that get_wch and the output use the terminal's
        // character encoding.
        std::setlocale(LC_ALL, "");
        // newterm is used rather than initscr, so a terminal that cannot be used gives nullptr
        // here instead of ending the program.
        if (newterm(nullptr, stdout, stdin) == nullptr) return false;
        m_started = true;
        // raw delivers Ctrl+C and the like as keys; nodelay makes get_wch return ERR when nothing
        // is waiting, so ReadKeys drains input without blocking the event loop.
        raw();
        noecho();
        keypad(stdscr, TRUE);
        nodelay(stdscr, TRUE);
        // Escape followed by a letter within 50 ms is read as Alt+letter by ReadKeys.
        set_escdelay(50);
        // Keys are read only when standard input becomes readable, from inside the event loop, so
        // signals and timers keep running in every dialog.
        m_loop.WatchFd(0, POLLIN, [this](short) { ReadKeys(); });
        return true;
    }
    void Stop() {
        // Stop can be called again; the destructor calls it, so the terminal is given back however
        // the dialog ends.
        if (!m_started) return;
        m_loop.UnwatchFd(0);
        endwin();
        m_started = false;
    }

    // The next key, waiting in the event loop; kKeyNone when a signal came.
    int WaitKey() {
        // Shows whatever was drawn before waiting.
        refresh();
        // The loop can also return without a key, when a signal arrives, hence the check that
        // follows.
        m_loop.RunUntil([this] { return !m_keys.empty(); });
        if (m_keys.empty()) return kKeyNone;
        int key = m_keys.front();
        m_keys.pop_front();
        return key;
    }

    void SetBackground(std::function<void()> draw) { m_background = std::move(draw); }
    void Redraw() {
        erase();
        // Every modal box starts from a fresh screen with the main dialog drawn behind it.
        if (m_background) m_background();
    }

    void MessageBox(std::string_view text) override {
        std::vector<std::string> lines;
        std::string_view rest = text;
        // Splits the text at line feeds: a final line feed adds no empty line, and "a\n\nb" gives
        // three lines, the middle one empty.
        while (!rest.empty()) {
            std::size_t nl = rest.find('\n');
            lines.emplace_back(rest.substr(0, nl));
            rest = nl == std::string_view::npos ? std::string_view() : rest.substr(nl + 1);
        }
        for (;;) {
            Redraw();
            int w = 20;
            // At least 20 columns, and each line plus a 3-column margin on both sides, but never
            // wider than the screen.
            for (const std::string& l : lines) w = std::max(w, Columns(l) + 6);
            w = std::min(w, COLS);
            // The border, a blank row, the lines, a blank row, the button row and the border make
            // lines + 5 rows.
            int h = int(lines.size()) + 5;
            int y = std::max(0, (LINES - h) / 2), x = std::max(0, (COLS - w) / 2);
            Frame(y, x, h, w, "Pagemind");
            for (std::size_t i = 0; i < lines.size(); ++i) Put(y + 2 + int(i), x + 3, lines[i], w - 6);
            PutButton(y + h - 2, x + (w - 6) / 2, "OK", true);
            curs_set(0);
            // Any other key, KEY_RESIZE included, redraws the box, so it is centred again after a
            // resize.
            int key = WaitKey();
            if (key == kKeyNone || key == '\r' || key == '\n' || key == kEsc || key == ' ' ||
                key == KEY_ENTER)
                return;
        }
    }

    // Yes or no; Escape is no.
    bool AskYesNo(std::string_view question) {
        // Yes has the focus first.
        bool yes = true;
        for (;;) {
            Redraw();
            int w = std::min(COLS, std::max(30, Columns(question) + 6));
            int y = std::max(0, (LINES - 6) / 2), x = std::max(0, (COLS - w) / 2);
            Frame(y, x, 6, w, "Pagemind");
            Put(y + 2, x + 3, question, w - 6);
            PutButton(y + 4, x + w / 2 - 10, "&Yes", yes);
            PutButton(y + 4, x + w / 2 + 2, "&No", !yes);
            curs_set(0);
            int key = WaitKey();
            // A signal counts as No.
            if (key == kKeyNone || key == kEsc || key == 'n' || key == 'N' || key == kAltBase + 'n')
                return false;
            if (key == 'y' || key == 'Y' || key == kAltBase + 'y') return true;
            // With only two buttons, every move key simply switches the focus.
            if (key == '\t' || key == KEY_LEFT || key == KEY_RIGHT || key == KEY_BTAB) yes = !yes;
            if (key == '\r' || key == '\n' || key == KEY_ENTER || key == ' ') return yes;
        }
    }

    // The Browse file prompt: a path line with Tab completion.  Empty when cancelled.
    std::string PromptFile(std::string_view title, const std::string& start) {
        CEditLine edit;
        // Starts from the field's text, with the cursor at its end.
        edit.text = start;
        edit.End();
        std::string note = "Tab completes; Enter accepts; Esc cancels.";
        for (;;) {
            Redraw();
            int w = std::min(COLS, 70), h = 7;
            int y = std::max(0, (LINES - h) / 2), x = std::max(0, (COLS - w) / 2);
            Frame(y, x, h, w, title);
            Put(y + 2, x + 2, "File name:");
            int cx = edit.Draw(y + 3, x + 2, w - 4, true);
            Put(y + 5, x + 2, note, w - 4, A_DIM);
            curs_set(1);
            move(y + 3, cx);
            int key = WaitKey();
            // A signal cancels like Escape and gives an empty result.
            if (key == kKeyNone || key == kEsc) return {};
            if (key == '\r' || key == '\n' || key == KEY_ENTER) return edit.text;
            if (key == '\t') {
                // Tab replaces the note with Complete's result: a message or the list of matching
                // names.
                note = Complete(edit);
                continue;
            }
            edit.Key(key);
        }
    }

    CProgressView& Progress() override { return m_progress; }
    CEventLoop& Loop() { return m_loop; }
    bool ProgressActive() const { return m_progressActive; }
    void SetProgressActive(bool on) { m_progressActive = on; }

  private:
    void ReadKeys() {
        wint_t ch;
        int rc;
        // With nodelay, get_wch gives ERR once input is drained, OK for a character and
        // KEY_CODE_YES for a function key.
        while ((rc = get_wch(&ch)) != ERR) {
            int key = static_cast<int>(ch);
            if (rc == OK && key == kEsc) {
                // Escape then a letter within the escape delay is Alt+letter.
                wint_t next;
                // Anything else read here (another Escape or a function key) is pushed back and
                // read as a key of its own on the next turn.
                int rc2 = get_wch(&next);
                if (rc2 == OK && next != kEsc)
                    key = kAltBase + static_cast<int>(std::tolower(int(next)));
                else if (rc2 != ERR)
                    unget_wch(next);
            }
            // A resize while the progress dialog is shown redraws it at once; otherwise it is
            // queued, so the waiting box redraws at the new size.
            if (rc == KEY_CODE_YES && key == KEY_RESIZE) {
                if (m_progressActive)
                    m_progress.Draw();
                else
                    m_keys.push_back(KEY_RESIZE);
                continue;
            }
            // While a run is going on, keys become progress commands; otherwise they wait in the
            // queue for WaitKey.
            if (m_progressActive)
                m_progress.Key(key);
            else
                m_keys.push_back(key);
        }
        // Shows any drawing the progress dialog did for these keys.
        refresh();
    }

    // Completes the file name at the end of the line as far as it is certain.
    static std::string Complete(CEditLine& edit) {
        std::string& path = edit.text;
        std::size_t slash = path.rfind('/');
        // Splits at the last '/': "/usr/lo" gives directory "/usr" and prefix "lo", "/x" gives "/"
        // and "x", and "abc" gives "." and "abc".
        std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : path.substr(0, slash));
        std::string prefix = slash == std::string::npos ? path : path.substr(slash + 1);
        std::vector<std::string> matches;
        if (DIR* d = ::opendir(dir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name == "." || name == "..") continue;
                // Names starting with '.' are offered only when something has been typed after the
                // last '/'.
                if (name.starts_with(prefix) && (!prefix.empty() || name[0] != '.')) matches.push_back(name);
            }
            ::closedir(d);
        }
        if (matches.empty()) return "No file matches.";
        // Sorting orders the list shown to the user; the common prefix does not depend on it.
        std::sort(matches.begin(), matches.end());
        std::string common = matches.front();
        // Cuts common down to what it shares with each match: "report.html" and "result.txt" leave
        // "re".
        for (const std::string& m : matches) {
            std::size_t i = 0;
            while (i < common.size() && i < m.size() && common[i] == m[i]) ++i;
            common.resize(i);
        }
        std::string head = slash == std::string::npos ? "" : path.substr(0, slash + 1);
        path = head + common;
        // A single match that is a directory gets a '/', so the next Tab lists what is inside it.
        if (matches.size() == 1) {
            struct stat st;
            if (::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) path += '/';
        }
        edit.End();
        if (matches.size() == 1) return "Tab completes; Enter accepts; Esc cancels.";
        std::string list;
        // Several matches are listed, separated by two spaces, in place of the note.
        for (const std::string& m : matches) list += m + "  ";
        return list;
    }

    CEventLoop& m_loop;
    CTerminalProgress m_progress;
    std::deque<int> m_keys;
    std::function<void()> m_background;
    bool m_started = false;
    bool m_progressActive = false;
};

// Clears the last run's state and puts the focus on Cancel; from now on, keys go to Key rather
// than the queue.
void CTerminalProgress::Attach(CEventLoop& loop, HTARGET dialog) {
    m_loop = &loop;
    m_dialog = dialog;
    m_state = CProgressState();
    m_abortFocused = false;
    m_ui.SetProgressActive(true);
    Draw();
}

// Keys go to the queue again, and Key ignores any that still arrive.
void CTerminalProgress::Detach() {
    m_ui.SetProgressActive(false);
    m_loop = nullptr;
}

void CTerminalProgress::Show(const CProgressState& state) {
    m_state = state;
    Draw();
}

// Keys are turned into WM_COMMAND messages posted to the dialog, so CProgressDlg handles skip and
// abort in order with its other messages.
void CTerminalProgress::Key(int key) {
    if (m_loop == nullptr) return;
    std::uintptr_t command = 0;
    // Escape and Alt+A abort, and Alt+C skips (the Cancel button); Enter and Space press whichever
    // button has the focus.
    if (key == kEsc || key == kAltBase + 'a') command = kCmdAbort;
    if (key == kAltBase + 'c') command = kCmdSkip;
    if (key == '\t' || key == KEY_BTAB || key == KEY_LEFT || key == KEY_RIGHT) {
        m_abortFocused = !m_abortFocused;
        Draw();
    }
    if (key == '\r' || key == '\n' || key == KEY_ENTER || key == ' ')
        command = m_abortFocused ? kCmdAbort : kCmdSkip;
    if (command != 0) m_loop->PostMessage(m_dialog, WM_COMMAND, command);
}

void CTerminalProgress::Draw() {
    // Draws the main dialog first, so the progress box appears over it.
    m_ui.Redraw();
    int w = std::min(COLS, 66), h = 13;
    int y = std::max(0, (LINES - h) / 2), x = std::max(0, (COLS - w) / 2);
    Frame(y, x, h, w, "Retrieving Dates");
    Put(y + 2, x + 2, "Retrieving");
    Put(y + 2, x + 14, m_state.document, w - 16);
    Put(y + 3, x + 2, "From:");
    Put(y + 3, x + 14, m_state.url, w - 16);
    // An inner box holding the three step flags, each shown as [X] once that step is reached.
    Frame(y + 5, x + 2, 6, 28, "Progress");
    Put(y + 6, x + 4, m_state.hostContacted ? "[X] Host Contacted" : "[ ] Host Contacted");
    Put(y + 7, x + 4, m_state.requestSent ? "[X] Request Sent" : "[ ] Request Sent");
    Put(y + 8, x + 4, m_state.responseReceived ? "[X] Response Received" : "[ ] Response Received");
    PutButton(y + 9, x + 9, "&Cancel", !m_abortFocused);
    PutButton(y + 7, x + 40, "&Abort", m_abortFocused);
    // The "link k of n" line appears only once the count is known.
    if (m_state.linkCount > 0)
        Put(y + 11, x + 2,
            "link " + std::to_string(m_state.linkNumber) + " of " + std::to_string(m_state.linkCount), w - 4,
            A_DIM);
    curs_set(0);
    refresh();
}

// Shown through MessageBox, which draws one row per line, so each line must fit the screen.
const char kHelpText[] =
    "Pagemind asks the server of every HTTP link in the anchor document\n"
    "for the document's header and writes a result page of the documents\n"
    "modified since the date, and of those that moved.\n"
    "\n"
    "Anchor Document: the HTML page whose links are checked.\n"
    "Include URLs newer than: the date; empty lists every dated document.\n"
    "  Each run stores its start time here for the next run.\n"
    "Include URL-s with unknown date: also list undated documents and failures.\n"
    "Result File: the HTML page to write.\n"
    "Time out after (sec): the time allowed for each step (0 means 999).\n"
    "\n"
    "Tab and Shift+Tab move, Enter presses the button (Done in a field),\n"
    "Space toggles the check box, Alt+letter the underlined item,\n"
    "F10 or Alt+Space opens the menu with About.  While retrieving:\n"
    "Enter or Alt+C skips the link, Esc or Alt+A aborts the run.";

// The main dialog's controls, in tab order.
enum Control {
    // The order is the tab order; kCount is the number of controls, used to wrap focus.
    kAnchor,
    kBrowseAnchor,
    kDate,
    kUnknown,
    kResult,
    kBrowseResult,
    kTimeOut,
    kRun,
    kDone,
    kHelp,
    kCount
};

// Edits copies in fields and writes them into settings with Take; only the check box changes
// settings directly.
struct CMainDialog {
    CTerminalUi& ui;
    CCheckerApp& app;
    CSettings& settings;
    // Indexed by Control; only the four edit controls' entries are used.
    CEditLine fields[kCount];
    int focus = kAnchor;
    // The exit status of the last RUN.
    int status = EXIT_PAGE_WRITTEN;

    CMainDialog(CTerminalUi& u, CCheckerApp& a, CSettings& s) : ui(u), app(a), settings(s) {
        fields[kAnchor].text = s.localAnchor;
        fields[kDate].text = s.date;
        fields[kResult].text = s.result;
        fields[kTimeOut].text = s.timeOut;
        // Every cursor starts at the end of its text.
        for (CEditLine& f : fields) f.End();
    }

    void Take() {
        settings.localAnchor = fields[kAnchor].text;
        settings.date = fields[kDate].text;
        settings.result = fields[kResult].text;
        settings.timeOut = fields[kTimeOut].text;
    }

    static bool IsEdit(int c) { return c == kAnchor || c == kDate || c == kResult || c == kTimeOut; }

    void Draw() {
        int w = std::min(COLS, 72), h = 15;
        int y = std::max(0, (LINES - h) / 2), x = std::max(0, (COLS - w) / 2);
        // Fields start 27 columns in and leave 16 columns for the buttons on their right, but are
        // never narrower than 10.
        int fx = x + 27, fw = std::max(10, w - 27 - 16);
        Frame(y, x, h, w, "Pagemind");
        int cursorY = -1, cursorX = 0;
        // Records where the focused field's cursor goes, so the cursor can be placed there after
        // everything is drawn.
        auto edit = [&](int c, int row, int width) {
            int cx = fields[c].Draw(row, fx, width, focus == c);
            if (focus == c) cursorY = row, cursorX = cx;
        };
        Put(y + 2, x + 2, "Anchor Document:");
        edit(kAnchor, y + 2, fw);
        PutButton(y + 2, fx + fw + 1, "&Browse...", focus == kBrowseAnchor);
        Put(y + 4, x + 2, "Include URLs newer than:");
        edit(kDate, y + 4, fw);
        PutLabel(y + 6, x + 2, settings.noDate ? "[X] " : "[ ] ", focus == kUnknown ? A_REVERSE : A_NORMAL);
        PutLabel(y + 6, x + 6, "&Include URL-s with unknown date", focus == kUnknown ? A_REVERSE : A_NORMAL);
        Put(y + 8, x + 2, "Result File:");
        edit(kResult, y + 8, fw);
        PutButton(y + 8, fx + fw + 1, "&Browse...", focus == kBrowseResult);
        Put(y + 10, x + 2, "Time out after (sec):");
        edit(kTimeOut, y + 10, 6);
        PutButton(y + 10, fx + fw + 1, " RUN ", focus == kRun);
        PutButton(y + 12, x + 12, "&Done", focus == kDone);
        PutButton(y + 12, x + 26, "&Help", focus == kHelp);
        // The key hint row sits just below the box, or on the last screen row when the box reaches
        // the bottom.
        Put(std::min(LINES - 1, y + h), x, "Tab moves  Enter presses  Alt+letter  F10 menu", w, A_DIM);
        // The cursor is shown only while an edit field has the focus.
        if (cursorY >= 0) {
            curs_set(1);
            move(cursorY, cursorX);
        } else {
            curs_set(0);
        }
    }

    void Browse(int field, bool mustExist) {
        // settings take the typed text whether a file is then chosen or the prompt is cancelled.
        Take();
        std::string chosen = ui.PromptFile("Browse", fields[field].text);
        if (chosen.empty()) return;
        struct stat st;
        bool exists = ::stat(chosen.c_str(), &st) == 0;
        // The anchor document must exist; a missing result file is accepted only after the user
        // agrees to create it.
        if (mustExist && !exists) {
            ui.MessageBox(chosen + "\nFile not found.\nPlease verify the correct file name was given.");
            return;
        }
        if (!mustExist && !exists && !ui.AskYesNo("The file does not exist. Create it?")) return;
        // The full path, as the file dialog gives it.
        std::string dir =
            chosen.substr(0, chosen.find_last_of('/') == std::string::npos ? 0 : chosen.find_last_of('/'));
        std::string name =
            chosen.substr(chosen.find_last_of('/') == std::string::npos ? 0 : chosen.find_last_of('/') + 1);
        if (char* real = ::realpath(dir.empty() ? "." : dir.c_str(), nullptr)) {
            std::string base = real;
            std::free(real);
            // A base of "/" is replaced by "" so the result does not start with "//".
            chosen = (base == "/" ? "" : base) + "/" + name;
        }
        fields[field].text = chosen;
        fields[field].End();
        Take();
    }

    void About() {
        for (;;) {
            ui.Redraw();
            int w = std::min(COLS, 48), h = 7;
            int y = std::max(0, (LINES - h) / 2), x = std::max(0, (COLS - w) / 2);
            Frame(y, x, h, w, "About Pagemind");
            Put(y + 2, x + 4, "Pagemind", -1, A_BOLD);
            Put(y + 4, x + 4, "Link dates from HTTP servers.", w - 8);
            PutButton(y + 2, x + w - 10, "OK", true);
            curs_set(0);
            int key = ui.WaitKey();
            if (key == kKeyNone || key == '\r' || key == '\n' || key == kEsc || key == ' ' ||
                key == KEY_ENTER)
                return;
        }
    }

    void SystemMenu() {
        for (;;) {
            ui.Redraw();
            // A small menu at the screen's top-left corner, whose only entry is About.
            Frame(0, 0, 3, 24, "");
            PutLabel(1, 2, "&About Pagemind...", A_REVERSE);
            curs_set(0);
            int key = ui.WaitKey();
            // F10 pressed again closes the menu.
            if (key == kKeyNone || key == kEsc || key == KEY_F(10)) return;
            if (key == '\r' || key == '\n' || key == KEY_ENTER || key == 'a' || key == 'A' ||
                key == kAltBase + 'a') {
                About();
                return;
            }
        }
    }

    void Help() { ui.MessageBox(kHelpText); }

    // Presses the control; true when the dialog closes.
    bool Press(int c) {
        switch (c) {
            case kBrowseAnchor:
                Browse(kAnchor, true);
                return false;
            case kBrowseResult:
                Browse(kResult, false);
                return false;
            case kUnknown:
                settings.noDate = !settings.noDate;
                return false;
            case kRun:
                Take();
                // The dialog stays open after a run; its status is kept, and the messages were
                // already shown through ui.
                status = app.Run(settings);
                return false;
            case kHelp:
                Help();
                return false;
            // Reached for kDone and, since Run maps Enter in an edit field to kDone, for Enter in
            // a field.
            default: {  // Done, also Enter in a field
                Take();
                bool saved = false;
                // False means the time-out was invalid; its message was shown and the dialog stays
                // open.
                if (!app.Done(settings, saved)) return false;
                // A failed save is reported, but the dialog still closes.
                if (!saved) {
                    std::string why = SettingsNotSavedText(app.Profile());
                    ui.MessageBox(why.empty() ? "The settings could not be saved." : why);
                }
                return true;
            }
        }
    }

    int Run() {
        ui.SetBackground([this] { Draw(); });
        for (;;) {
            ui.Redraw();
            int key = ui.WaitKey();
            // A signal ends the dialog; RunInteractive then saves the fields.
            if (key == kKeyNone) return EXIT_SIGNAL;
            // The loop's Redraw draws the dialog at the new size.
            if (key == KEY_RESIZE) continue;
            if (key == '\t' || key == KEY_DOWN) {
                // Focus wraps: Tab on kHelp goes to kAnchor, and Shift+Tab adds kCount - 1 so that
                // it never goes below 0.
                focus = (focus + 1) % kCount;
            } else if (key == KEY_BTAB || key == KEY_UP) {
                focus = (focus + kCount - 1) % kCount;
            } else if (key == KEY_F(10) || key == kAltBase + ' ') {
                SystemMenu();
            } else if (key == KEY_F(1)) {
                Help();
            } else if (key == '\r' || key == '\n' || key == KEY_ENTER) {
                // Enter in an edit field acts as Done.
                if (Press(IsEdit(focus) ? kDone : focus)) break;
            } else if (key == ' ' && !IsEdit(focus)) {
                if (Press(focus)) break;
            } else if (key == kEsc) {
                // Escape does nothing here: only Done closes the dialog.
            } else if (key == kAltBase + 'i') {
                focus = kUnknown;
                // The shortcuts below move the focus and press; none of these controls closes the
                // dialog, so Press's result is not needed.
                Press(kUnknown);
            } else if (key == kAltBase + 'b') {
                // Alt+B alternates between the two Browse buttons: the first press picks the
                // anchor's, a second one the result's.
                focus = focus == kBrowseAnchor ? kBrowseResult : kBrowseAnchor;
                Press(focus);
            } else if (key == kAltBase + 'r') {
                focus = kRun;
                Press(kRun);
            } else if (key == kAltBase + 'd') {
                if (Press(kDone)) break;
            } else if (key == kAltBase + 'h') {
                Help();
            } else if (IsEdit(focus)) {
                fields[focus].Key(key);
            }
        }
        return status;
    }
};

}  // namespace

int RunInteractive(CEventLoop& loop, CProfile& profile, CSettings& settings, bool showOptionMessage) {
    // Both standard input and standard output must be terminals for the full-screen dialog.
    if (!::isatty(0) || !::isatty(1)) {
        std::fputs("pagemind: the dialog needs a terminal; use -u to run unattended\n", stderr);
        return EXIT_USAGE;
    }
    CTerminalUi ui(loop);
    if (!ui.Start()) {
        std::fputs("pagemind: cannot use this terminal; use -u to run unattended\n", stderr);
        return EXIT_USAGE;
    }
    CCheckerApp app(loop, ui, profile);
    CMainDialog dialog(ui, app, settings);
    ui.SetBackground([&dialog] { dialog.Draw(); });
    // The bad-option message is shown first, then the unreadable-settings warning, both over the
    // drawn dialog.
    if (showOptionMessage) ui.MessageBox(LoadText(IDS_ONLY_U_OPTION));
    if (std::string warning = SettingsUnreadableText(profile); !warning.empty()) ui.MessageBox(warning);
    int status = dialog.Run();
    // After a signal, the fields are stored into a freshly loaded profile, the time-out only when
    // it is valid, and the result of the save is not reported.
    if (loop.CaughtSignal() != 0) {
        // Ended by a signal: the fields are still saved, as Done would.
        bool saved = false;
        dialog.Take();
        CProfile fresh;
        fresh.Load(profile.Path());
        std::string message;
        StoreSettings(fresh, settings, ValidateTimeOut(settings.timeOut, message));
        saved = fresh.Save();
        (void)saved;
        status = EXIT_SIGNAL;
    } else {
        // A dialog closed by Done exits 0, whatever the runs returned.
        status = EXIT_PAGE_WRITTEN;
    }
    // The terminal is given back before the status is returned.
    ui.Stop();
    return status;
}

}  // namespace pagemind
