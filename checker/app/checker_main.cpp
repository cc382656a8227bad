// The application: network start-up, settings, then either the unattended
// RUN and Done with messages on standard error, or the full-screen dialog.
#include <unistd.h>

#include <cstdio>

#include "checker/app/app.h"

namespace pagemind {

namespace {

// Ignores every call, so an unattended run draws nothing and, having no keys to turn into
// commands, never posts kCmdSkip or kCmdAbort.
class CSilentProgress : public CProgressView {
  public:
    void Attach(CEventLoop&, HTARGET) override {}
    void Show(const CProgressState&) override {}
    void Detach() override {}
};

// Unattended: every message is one or more lines on standard error.
class CStderrInterface : public CUserInterface {
  public:
    void MessageBox(std::string_view text) override {
        std::string line = "pagemind: " + std::string(text);
        // The prefix keeps line non-empty, so back() is valid; only the first line gets the
        // prefix, and a line feed is added only when the text lacks a final one.
        if (line.back() != '\n') line += '\n';
        std::fputs(line.c_str(), stderr);
    }
    CProgressView& Progress() override { return m_progress; }

  private:
    CSilentProgress m_progress;
};

}  // namespace

int RunChecker(const std::vector<std::string>& words) {
    CCommandLine line = ParseCommandLine(words);
    switch (line.mode) {
        case StartMode::Help:
            std::fputs(kPagemindUsage, stdout);
            return 0;
        case StartMode::UsageError:
            // Without a message, the whole usage goes to standard error rather than standard
            // output.
            if (line.error.empty())
                std::fputs(kPagemindUsage, stderr);
            else
                std::fprintf(stderr, "%s\n", line.error.c_str());
            return EXIT_USAGE;
        case StartMode::Links:
            return RunLinksCommand(line.linksPath, stdout, stderr);
        default:
            break;
    }

    CEventLoop loop;
    CWinSockInit winsock;
    CStderrInterface stderrUi;
    // Network start-up comes before the settings are read, so this failure exits without touching
    // the profile.
    if (winsock.Startup() != 0) {
        stderrUi.MessageBox(LoadText(IDS_WINSOCK_INIT_FAILED));
        return EXIT_NO_NETWORK;
    }
    CProfile profile;
    // The result is ignored here: an unreadable file is reported below, and every Save of it then
    // fails.
    profile.Load(DefaultProfilePath());
    CSettings settings = ReadSettings(profile);
    ApplyCommandLine(line, settings);

    int status = EXIT_PAGE_WRITTEN;
    if (line.mode == StartMode::Unattended) {
        if (std::string warning = SettingsUnreadableText(profile); !warning.empty())
            stderrUi.MessageBox(warning);
        CCheckerApp app(loop, stderrUi, profile);
        // Must precede Run, so that the run leaves Date in the profile for Done to save together
        // with the fields.
        app.SaveDateWithDone();
        status = app.Run(settings);
        bool saved = false;
        // nullopt keeps the invalid TimeOut out of the file, and the copy is reloaded from disk;
        // it then replaces profile so that SettingsNotSavedText reads the reloaded file.
        if (status == EXIT_BAD_TIMEOUT) {
            // Done would only repeat the message: keep the other fields.
            CProfile fresh;
            fresh.Load(profile.Path());
            StoreSettings(fresh, settings, std::nullopt);
            saved = fresh.Save();
            profile = fresh;
        } else if (!app.Done(settings, saved)) {
            status = EXIT_BAD_TIMEOUT;
        }
        if (!saved) {
            std::string why = SettingsNotSavedText(profile);
            stderrUi.MessageBox(why.empty() ? "cannot save the settings in " + profile.Path() : why);
            // A save failure only replaces success; an earlier error status is kept.
            if (status == EXIT_PAGE_WRITTEN) status = EXIT_SETTINGS_NOT_SAVED;
        }
    } else {
        status = RunInteractive(loop, profile, settings, line.badOption);
    }
    winsock.Cleanup();
    return status;
}

}  // namespace pagemind
