// A run (RunCheck), the RUN and Done commands of the main dialog, and the
// command line.
#include <ctime>

#include "checker/app/app.h"

namespace pagemind {

// Builds the run's references from the anchor document, writes the result page's head, runs the
// progress dialog over the links and writes the foot. After a complete run it also records the
// start time as the next "Date". The first step whose TextId is not TEXT_OK is returned at once,
// so no later step runs. On such an early return, app.m_references still holds the new references.
TextId RunCheck(CCheckerApp& app, const CRunArgs& args, CEventLoop& loop, CProgressView& view,
                CProfile& profile) {
    // The previous run's references are destroyed before the new ones are made, so the two never
    // exist together.
    app.m_references.reset();
    // Taken before the anchor document is read, so it is the moment the run began: it goes into
    // the page head and becomes the next default date.
    CalendarTime start = std::time(nullptr);
    app.m_references = std::make_unique<CReferences>();
    CReferences& references = *app.m_references;
    // A TextId that converts to true names the failure and ends the run here; otherwise the run
    // goes on.
    if (TextId failure = references.ReadAnchorDocument(args.anchorPath)) return failure;
    // An anchor document without links ends the run before anything of the result page is written.
    if (references.GetAnchorCount() == 0) return IDS_NO_URLS;
    references.SetTimeoutSeconds(args.timeOutSeconds);
    references.m_includeUnknown = args.includeUnknown;
    references.m_since = args.since;

    CResultPage page(references);
    if (TextId failure = page.WritePageHead(args.resultPath, start)) return failure;
    TextId status;
    {
        // The dialog lives only in this block, so it is destroyed before the foot is written; the
        // last argument is true unless the insecure setting was given.
        CProgressDlg dialog(loop, references, page, view, !args.insecure);
        dialog.DoModal();
        status = dialog.PageStatus();
    }
    // The foot, carrying the end time, is written only when the dialog reported TEXT_OK.
    if (status == TEXT_OK) status = page.WritePageFoot(std::time(nullptr));
    // The next run lists what changed since this one began, but only when
    // this one's page exists and the run was not stopped by a signal before
    // reaching every link: otherwise those changes would never be shown.
    if (status == TEXT_OK && loop.CaughtSignal() == 0) {
        // Set in the in-memory profile first, so Done can copy it even when the file cannot be
        // written now.
        profile.SetString(kSection, "Date", FormatPrintedDate(start));
        // Unattended, Done saves it with the fields; so it does when it
        // cannot be saved now, rather than losing it.
        if (!args.saveDate || !profile.Save()) app.KeepDateForDone();
    }
    return status;
}

// Returns an empty string when since is not after now, else the two-line message. Since 100 and
// now 100 give 0 and no message; since 0, an empty date, is never later; since 86500 and now 100
// give 86400 and the message.
std::string CheckRunDate(CalendarTime since, CalendarTime now) {
    if (since - now <= 0) return {};
    return "The date you specified: " + FormatPrintedDate(since) +
           "\nis later than the current date: " + FormatPrintedDate(now) + "\n";
}

// The unattended run: it checks the time-out and the date, runs RunCheck and turns its TextId into
// an exit status, showing a message for each failure except a signal.
int CCheckerApp::Run(const CSettings& settings) {
    std::string message;
    std::optional<int> timeOut = ValidateTimeOut(settings.timeOut, message);
    if (!timeOut) {
        m_ui.MessageBox(message);
        return EXIT_BAD_TIMEOUT;
    }
    // An empty date becomes 0, which CheckRunDate never refuses.
    CalendarTime since = settings.date.empty() ? 0 : ParseDate(settings.date);
    std::string later = CheckRunDate(since, std::time(nullptr));
    if (!later.empty()) {
        m_ui.MessageBox(later);
        return EXIT_DATE_LATER;
    }
    // saveDate is false when m_saveDateWithDone is set, and then RunCheck leaves the date for Done
    // to save.
    CRunArgs args{settings.localAnchor, since, *timeOut, settings.result, settings.noDate, settings.insecure,
                  !m_saveDateWithDone};
    TextId result = RunCheck(*this, args, m_loop, m_ui.Progress(), m_profile);
    // Checked before the result, so a run stopped by a signal exits with EXIT_SIGNAL and shows no
    // message, whatever happened to the page.
    if (m_loop.CaughtSignal() != 0) return EXIT_SIGNAL;
    switch (result) {
        case TEXT_OK:
            return EXIT_PAGE_WRITTEN;
        case IDS_NO_URLS:
            m_ui.MessageBox(LoadText(IDS_NO_URLS));
            return EXIT_NO_URLS;
        case IDS_OPEN_INPUT_FAILED:
        case IDS_INPUT_NOT_A_FILE:
            m_ui.MessageBox(LoadText(result));
            return EXIT_INPUT_FILE;
        case IDS_RESULT_IS_DIRECTORY:
            m_ui.MessageBox(LoadText(result));
            return EXIT_RESULT_FILE;
        // Any other TextId is shown as the general write failure.
        default:
            m_ui.MessageBox(LoadText(IDS_WRITE_RESULT_FAILED));
            return EXIT_RESULT_FILE;
    }
}

// Stores the dialog's fields in the settings file. On an invalid time-out it shows the message,
// stores nothing, leaves saved untouched and returns false. Otherwise it returns true and sets
// saved to whether the file was written.
bool CCheckerApp::Done(const CSettings& settings, bool& saved) {
    std::string message;
    std::optional<int> timeOut = ValidateTimeOut(settings.timeOut, message);
    if (!timeOut) {
        m_ui.MessageBox(message);
        return false;
    }
    // The profile may have gained a "Date" during the dialog's life: read it
    // again so that storing the fields keeps it.  Unattended, the run's
    // "Date" has not been saved yet and is added here.
    CProfile fresh;
    // Whether the file could be read is not checked here; Save, not this line, deals with a file
    // that could not be read.
    fresh.Load(m_profile.Path());
    if (m_dateUnsaved)
        if (std::optional<std::string> date = m_profile.GetString(kSection, "Date"))
            fresh.SetString(kSection, "Date", *date);
    StoreSettings(fresh, settings, timeOut);
    saved = fresh.Save();
    // Cleared only on success, so a failed save leaves the date pending for the next Done.
    if (saved) m_dateUnsaved = false;
    // The in-memory profile becomes the fresh one even when saving failed, so it holds what was
    // just stored.
    m_profile = fresh;
    return true;
}

const char kPagemindUsage[] =
    "usage: pagemind [-u] [--anchor=FILE] [--since=DATE] [--result=FILE] [--timeout=SECONDS]\n"
    "                [--unknown | --no-unknown] [--insecure | --no-insecure]\n"
    "       pagemind --links FILE\n"
    "       pagemind --help\n"
    "\n"
    "Asks the server of every http: and https: link in the anchor document for the document's\n"
    "header and writes an HTML page of the documents modified since a date, the documents that\n"
    "moved and, with --unknown, the documents without a date and the failures.\n"
    "\n"
    "  -u                run unattended with the saved settings: RUN, then Done\n"
    "  --anchor=FILE     the anchor document (an HTML page)\n"
    "  --since=DATE      list documents modified since DATE (empty: all); each run stores\n"
    "                    its start time here as the next default\n"
    "  --result=FILE     the result page to write\n"
    "  --timeout=SECONDS time allowed for each step of a retrieval, 0 to 9999 (0: 999)\n"
    "  --unknown         also list documents without a date, and failures (default)\n"
    "  --no-unknown      leave those out\n"
    "  --insecure        check https servers whose certificates do not verify (this run only;\n"
    "                    Insecure=1 in the settings file makes it the default)\n"
    "  --no-insecure     verify certificates even when the settings file says Insecure=1\n"
    "  --links FILE      list the links of FILE: URL, tab, text, one a line\n"
    "\n"
    "The other -- settings are saved like the dialog's fields, in\n"
    "$XDG_CONFIG_HOME/pagemind/pagemind.ini (~/.config/pagemind/pagemind.ini).\n"
    "Certificates are checked against the system's trust store; PAGEMIND_EXTRA_CA_FILE may\n"
    "name a PEM file of further certificate authorities to trust.\n"
    "\n"
    "Exit status: 0 the page was written (or the dialog closed); 2 bad command line; with -u:\n"
    "3 no URLs were detected, 4 the anchor document cannot be read, 5 the date is later than\n"
    "now, 6 the time-out is not an integer from 0 to 9999, 7 the result page cannot be\n"
    "written, 8 no network sockets, 9 the settings cannot be saved, 10 stopped by a signal.\n";

// Reads the words one by one. A word starting with "--" is an option, and --help, --links and any
// bad option end the parse at once with their mode. Of the other words, only the first that
// contains '-' matters. For {"-U", "-u"}, "-U" comes first, so the mode stays Interactive with
// badOption set.
CCommandLine ParseCommandLine(const std::vector<std::string>& words) {
    CCommandLine line;
    bool dashSeen = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        if (w.starts_with("--")) {
            std::string_view name = w;
            std::optional<std::string> value;
            // Only the first '=' splits: "--since=" gives an empty value, which still counts as
            // given.
            if (std::size_t eq = w.find('='); eq != std::string::npos) {
                name = std::string_view(w).substr(0, eq);
                value = w.substr(eq + 1);
            }
            if (name == "--help" && !value) {
                line.mode = StartMode::Help;
                return line;
            }
            if (name == "--links") {
                // The value may follow as the next word, which is then consumed.
                if (!value && i + 1 < words.size()) value = words[++i];
                if (!value) {
                    line.mode = StartMode::UsageError;  // the usage says what is missing
                    return line;
                }
                line.mode = StartMode::Links;
                line.linksPath = *value;
                return line;
            }
            // These flags take no value: "--unknown=1" ends in the unknown-option error.
            if ((name == "--unknown" || name == "--no-unknown") && !value) {
                line.unknown = name == "--unknown";
                continue;
            }
            if ((name == "--insecure" || name == "--no-insecure") && !value) {
                line.insecure = name == "--insecure";
                continue;
            }
            std::optional<std::string>* field = name == "--anchor"    ? &line.anchor
                                                : name == "--since"   ? &line.since
                                                : name == "--result"  ? &line.result
                                                : name == "--timeout" ? &line.timeOut
                                                                      : nullptr;
            // Reached for unknown names and for a field option without '=', such as "--anchor"
            // alone.
            if (field == nullptr || !value) {
                line.mode = StartMode::UsageError;
                line.error = "pagemind: unknown option '" + w + "' (try --help)";
                return line;
            }
            *field = *value;
            continue;
        }
        // The first '-' of the rest of the command line decides: "-u" runs
        // unattended, anything else is answered with the message.
        if (dashSeen) continue;
        // The dash may stand anywhere in the word, so "x-u" runs unattended; words without one are
        // skipped.
        std::size_t dash = w.find('-');
        if (dash == std::string::npos) continue;
        dashSeen = true;
        // Only a lower-case 'u' right after the dash counts; "-U" or a lone "-" sets badOption
        // instead.
        if (dash + 1 < w.size() && w[dash + 1] == 'u')
            line.mode = StartMode::Unattended;
        else
            line.badOption = true;
    }
    return line;
}

// Copies only the options that were given; an empty value still replaces the setting, so
// "--since=" clears the date.
void ApplyCommandLine(const CCommandLine& line, CSettings& settings) {
    if (line.anchor) settings.localAnchor = *line.anchor;
    if (line.since) settings.date = *line.since;
    if (line.result) settings.result = *line.result;
    if (line.timeOut) settings.timeOut = *line.timeOut;
    if (line.unknown) settings.noDate = *line.unknown;
    if (line.insecure) settings.insecure = *line.insecure;
}

}  // namespace pagemind
