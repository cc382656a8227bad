// checker/app/checker.h: settings, command line, the run and its progress
// dialog, and the application (included by app.h).
//
// The logic (settings with defaults and validation, the command line, the
// run walking the anchors through the event loop) is kept apart from the
// terminal: the run shows itself through a CProgressView, and the
// application talks to the user through a CUserInterface, of which there is
// a full-screen one and an unattended one writing to standard error.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "checker/html/html.h"
#include "checker/http/http.h"
#include "checker/report/report.h"

namespace pagemind {

// ---------------------------------------------------------------------------
// Settings

constexpr std::string_view kSection = "Main";

// The validation messages of a numeric field, as the dialog library words them.
constexpr std::string_view kMsgEnterInteger = "Please enter an integer.";
constexpr std::string_view kMsgEnterIntegerRange = "Please enter an integer between 0 and 9999.";

// $XDG_CONFIG_HOME/pagemind/pagemind.ini, or ~/.config/pagemind/pagemind.ini.
std::string DefaultProfilePath();

// An INI file kept as its lines, so that saving keeps whatever it does not
// own.  Section and key names match in any letter case.
class CProfile {
  public:
    // False when the file cannot be read; it then holds nothing.  A file
    // that is not there is no failure (saving creates it); one that exists
    // but cannot be read whole gives ReadFailure, and is never replaced.
    bool Load(const std::string& path);
    // Why the file could not be read ("Permission denied", "not a regular
    // file"), or empty when it was read or does not exist.
    const std::string& ReadFailure() const { return m_readFailure; }
    std::optional<std::string> GetString(std::string_view section, std::string_view key) const;
    std::string GetString(std::string_view section, std::string_view key, std::string_view fallback) const;
    // Leading digits as a number; a value that is no number reads as 0.
    int GetInt(std::string_view section, std::string_view key, int fallback) const;
    void SetString(std::string_view section, std::string_view key, std::string_view value);
    // Writes "<path>.tmp", syncs it and renames it over the file; creates
    // the directory.  False (and the old file untouched) on any failure, and
    // at once when the file could not be read.
    bool Save() const;
    const std::string& Path() const { return m_path; }

  private:
    std::string m_path;
    std::vector<std::string> m_lines;
    std::string m_readFailure;
};

// Why the settings were not saved when the file could not be read, else
// empty (the caller then has its own words for a failed save).
std::string SettingsNotSavedText(const CProfile& profile);
// The warning when the settings file exists but cannot be read, or empty.
std::string SettingsUnreadableText(const CProfile& profile);

// The fields of the main dialog.
struct CSettings {
    std::string localAnchor;     // "LocalAnchor"
    std::string date;            // "Date": the run's start time, written by each run
    std::string result;          // "Result"
    std::string timeOut = "10";  // "TimeOut", as typed: validated when used
    bool noDate = true;          // "NoDate": include unknown dates
    // "Insecure": check https hosts whose certificates do not verify.  Read
    // from the profile, set for one run by --insecure/--no-insecure, never
    // written by pagemind: turning verification off stays the user's edit.
    bool insecure = false;
};

CSettings ReadSettings(const CProfile& profile);
// Result, LocalAnchor, NoDate, and TimeOut when it is valid.  Never Date or
// Insecure.  File names are stored absolute (against the current directory),
// so a later run from another directory finds the same files.
void StoreSettings(CProfile& profile, const CSettings& settings, std::optional<int> timeOut);
// 0 to 9999, else nullopt with one of the two messages above.
std::optional<int> ValidateTimeOut(std::string_view text, std::string& message);

// ---------------------------------------------------------------------------
// Command line

enum class StartMode { Interactive, Unattended, Help, Links, UsageError };

struct CCommandLine {
    StartMode mode = StartMode::Interactive;
    bool badOption = false;  // a '-' word other than -u: show the message, then go on interactively
    std::string linksPath;
    std::string error;  // for UsageError
    // The -- words that set fields.
    std::optional<std::string> anchor, since, result, timeOut;
    std::optional<bool> unknown;
    std::optional<bool> insecure;
};

CCommandLine ParseCommandLine(const std::vector<std::string>& words);
// `path` made absolute against the current directory, "." and ".." removed;
// an empty or already absolute path, or one whose directory cannot be
// known, is returned as it is.
std::string AbsolutePath(const std::string& path);
void ApplyCommandLine(const CCommandLine& line, CSettings& settings);
extern const char kPagemindUsage[];

// ---------------------------------------------------------------------------
// The run

// What the progress dialog shows.
struct CProgressState {
    std::string document;  // the link text
    std::string url;
    bool hostContacted = false;
    bool requestSent = false;
    bool responseReceived = false;
    int linkNumber = 0;  // k of n: the visited count
    int linkCount = 0;   // anchors in the list, moves included
};

class CProgressDlg;

// How a run shows progress and takes Cancel and Abort.  Attach is called
// when the dialog starts; the view then posts WM_COMMAND with kCmdSkip or
// kCmdAbort to `dialog` when the user asks.
class CProgressView {
  public:
    virtual void Attach(CEventLoop& loop, HTARGET dialog) = 0;
    virtual void Show(const CProgressState& state) = 0;
    virtual void Detach() = 0;

  protected:
    ~CProgressView() = default;
};

constexpr unsigned WM_NEXTURL = WM_USER + 2;
constexpr unsigned WM_SENDREQUEST = WM_USER + 3;
constexpr unsigned kTimerTimeout = 1;
constexpr std::uintptr_t kCmdEndOfList = 1;
constexpr std::uintptr_t kCmdAbort = 2;
constexpr std::uintptr_t kCmdSkip = 1018;

// A link may move this many times in a row; the next move is a failure.
constexpr int kMaxMovesInARow = 10;

// Writes the entry of one answer (`response`: the header block as far as it
// came) and returns the anchor to visit next when the document moved.
// `movesSoFar` counts the moves that led to this anchor.  The page's
// TEXT_OK or IDS_WRITE_RESULT_FAILED goes to `written`.
std::unique_ptr<CAnchor> ProcessResponse(const CAnchor& anchor, std::string_view response,
                                         std::string_view askedUrl, CResultPage& page, CalendarTime since,
                                         int movesSoFar, TextId& written);

// Visits the anchors of a run, one retrieval at a time, on the event loop.
class CProgressDlg : private CMessageTarget {
  public:
    // `verifyPeers` false checks https hosts whose certificates do not verify.
    CProgressDlg(CEventLoop& loop, CReferences& references, CResultPage& page, CProgressView& view,
                 bool verifyPeers = true);
    ~CProgressDlg();
    CProgressDlg(const CProgressDlg&) = delete;
    CProgressDlg& operator=(const CProgressDlg&) = delete;

    // Runs until the last anchor was visited, the user aborted, a signal was
    // caught or the result page could not be written.
    void DoModal();
    // TEXT_OK or IDS_WRITE_RESULT_FAILED.
    TextId PageStatus() const { return m_pageStatus; }

  private:
    void OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) override;
    void OnNextUrl();
    void OnSendRequest();
    void OnSocketNotify(unsigned code, std::intptr_t lParam);
    void OnTimeout();
    void OnSkip();
    void OnAbort();
    void StartRetrieval();
    void Finish(TextId failure);  // writes the failure entry (if any) and goes on
    void Analyse();
    void DropSocket();
    void Note(TextId written);
    void Show();

    CEventLoop& m_loop;
    CReferences& m_references;
    CResultPage& m_page;
    CProgressView& m_view;
    HTARGET m_self = 0;
    CAnchor* m_currentAnchor = nullptr;
    CSecureContext m_secure;  // declared before the socket, which uses it
    CNameCache m_names;       // host names looked up so far in this run
    std::unique_ptr<CStreamSocket> m_socket;
    std::string m_request;
    std::string m_askedUrl;  // the current URL with its character references decoded
    std::string m_response;  // the header block as far as it came
    bool m_requestInProgress = false;
    CProgressState m_state;
    std::map<const CAnchor*, int> m_moves;  // anchors added by moves, with the length of their chain
    bool m_ended = false;
    TextId m_pageStatus = TEXT_OK;
};

struct CRunArgs {
    std::string anchorPath;
    CalendarTime since = 0;
    int timeOutSeconds = 10;
    std::string resultPath;
    bool includeUnknown = true;
    bool insecure = false;  // check https hosts whose certificates do not verify
    // False: the run's "Date" is only set in the profile, for a Done that
    // follows at once to save with the fields (one save instead of two).
    bool saveDate = true;
};

class CCheckerApp;

// One run: reads the anchor document, writes the page head, visits the
// anchors, ends the page and stores the start time as "Date" in the profile
// (not after a signal stopped the run).
// TEXT_OK, IDS_NO_URLS, IDS_OPEN_INPUT_FAILED, IDS_INPUT_NOT_A_FILE,
// IDS_RESULT_IS_DIRECTORY or IDS_WRITE_RESULT_FAILED.
TextId RunCheck(CCheckerApp& app, const CRunArgs& args, CEventLoop& loop, CProgressView& view,
                CProfile& profile);

// ---------------------------------------------------------------------------
// The application

// What the application shows the user: message boxes, the main dialog and
// the progress view.
class CUserInterface {
  public:
    virtual void MessageBox(std::string_view text) = 0;
    virtual CProgressView& Progress() = 0;

  protected:
    ~CUserInterface() = default;
};

// Exit statuses of `pagemind -u` (and of an interactive run that could not start).
enum ExitStatus : int {
    EXIT_PAGE_WRITTEN = 0,
    EXIT_USAGE = 2,
    EXIT_NO_URLS = 3,
    EXIT_INPUT_FILE = 4,
    EXIT_DATE_LATER = 5,
    EXIT_BAD_TIMEOUT = 6,
    EXIT_RESULT_FILE = 7,
    EXIT_NO_NETWORK = 8,
    EXIT_SETTINGS_NOT_SAVED = 9,
    EXIT_SIGNAL = 10,
};

class CCheckerApp {
  public:
    CCheckerApp(CEventLoop& loop, CUserInterface& ui, CProfile& profile)
        : m_loop(loop), m_ui(ui), m_profile(profile) {}

    // Unattended: Done always follows Run, so a run's "Date" is saved by
    // Done together with the fields rather than on its own first.
    void SaveDateWithDone() { m_saveDateWithDone = true; }
    // The run's "Date" is in the profile but not yet in its file: Done saves it.
    void KeepDateForDone() { m_dateUnsaved = true; }

    // RUN: validates the time-out and the date, then runs.  Shows every
    // message through the interface and returns the exit status it stands for.
    int Run(const CSettings& settings);
    // Done: validates and stores the settings.  False when the time-out is
    // invalid (its message was shown; the dialog stays open).
    bool Done(const CSettings& settings, bool& saved);

    // The settings as last read or saved (Done reads the file again).
    const CProfile& Profile() const { return m_profile; }

    std::unique_ptr<CReferences> m_references;  // the current run's, replaced by each run

  private:
    CEventLoop& m_loop;
    CUserInterface& m_ui;
    CProfile& m_profile;
    bool m_saveDateWithDone = false;
    bool m_dateUnsaved = false;  // a run set "Date" in m_profile for Done to save
};

// "The date you specified: <date>\nis later than the current date: <now>\n",
// or empty when since is not later than now.
std::string CheckRunDate(CalendarTime since, CalendarTime now);

// The whole program for the words after the program name.
int RunChecker(const std::vector<std::string>& words);

// The full-screen terminal interface: the main dialog's loop.  Returns the
// exit status.
int RunInteractive(CEventLoop& loop, CProfile& profile, CSettings& settings, bool showOptionMessage);

}  // namespace pagemind
