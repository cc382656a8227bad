// quib's one pass: start-up, one start mode, shut-down, in a fixed order.
//
// Fatal conditions before the screen exists (options, environment,
// directories, configuration) print one line on standard error and end the
// program at once; directories made before that point stay.
//
// Steps whose subsystem is not part of the program yet are marked SEAM: they
// are left out, not imitated, and the program goes on with the next step.
//
// A hang-up or termination signal while the screen is up does not end the
// program where it stands: every screen unwinds as if the user left it, the
// mode saves what it keeps (newsrc, readart), shut-down runs as usual, and
// only then does the program end by that signal.
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include <unistd.h>

#include "reader/app/app.h"
#include "reader/app/config.h"
#include "reader/app/news_mode.h"
#include "reader/app/options.h"
#include "reader/news/news.h"
#include "reader/tui/tui.h"

namespace quib {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFatal = 1;
constexpr int kExitMissingSetting = 255;
// A shell's status for a program ended by a signal: this plus its number.
constexpr int kExitSignalBase = 128;

void mustSetVariable(const char* name) { std::fprintf(stderr, "Must set environment variable %s\n", name); }

constexpr int kBannerColumn = 44;
// The smallest terminal the screens are laid out on: a list shows two of
// its items there.  The layout is fixed when the screen is made, so a
// smaller terminal at start is waited on until it has been made larger.
constexpr int kMinScreenColumns = 20;
constexpr int kMinScreenRows = 5;
constexpr char kBannerNotice[] = "Offline news and mail for one reader";

CodePage displayCodePage(Charset charset) {
    switch (charset) {
        case Charset::Iso8859_1:
            return CodePage::Cp850;
        case Charset::Iso8859_8:
            return CodePage::Cp862;
        case Charset::None:
            break;
    }
    return CodePage::Cp437;
}

// Where the help texts are when $QUIB has none: beside the program as
// installed (bin/../share/quib, whatever the prefix), the configured data
// directory, then the source tree's data folder for a program run from its
// build directory.
std::string dataDirectory() {
    std::vector<std::string> candidates;
    char exe[4096];
    ssize_t n = ::readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n > 0) {
        std::string path(exe, std::size_t(n));
        std::string::size_type slash = path.rfind('/');
        if (slash != std::string::npos) candidates.push_back(path.substr(0, slash) + "/../share/quib");
    }
    candidates.emplace_back(QUIB_DATADIR);
    candidates.emplace_back(QUIB_SOURCE_DATADIR);
    for (const std::string& dir : candidates)
        if (::access((dir + "/quib.hlp").c_str(), R_OK) == 0) return dir;
    return QUIB_DATADIR;
}

int runSession(int argc, char** argv) {
    // 1. Every failed allocation from here on ends in "Out of memory", status 1.
    installOutOfMemoryHandler();

    // 2. Message-IDs take their random part from this generator.
    std::srand(unsigned(std::time(nullptr)));

    // 3. The command line.
    StartOptions& options = startOptions();
    if (!scanOptions(argc, argv, options)) return kExitFatal;

    const Environment env = Environment::fromProcess();

    // 4. The news database's directories.
    if (!env.quib) {
        mustSetVariable("QUIB");
        return kExitFatal;
    }
    Result<NewsDirectories> news = setUpNewsDirectories(*env.quib);
    if (!news.ok()) {
        std::fprintf(stderr, "quib: %s\n", news.status().message().c_str());
        return kExitFatal;
    }
    trace("news database %s", news->root.c_str());
    NewsStore store(news->root);
    store.readActive();

    // 5. The user's directories.
    UserProfile& profile = userProfile();
    if (!env.home) {
        mustSetVariable("HOME");
        return kExitFatal;
    }
    if (Status s = setUpUserDirectories(*env.home, profile); !s.ok()) {
        std::fprintf(stderr, "quib: %s\n", s.message().c_str());
        return kExitFatal;
    }
    trace("home %s", profile.homeDirectory.c_str());

    // 6. The configuration and the required settings.
    Settings& config = settings();
    loadConfiguration(env, *news, profile, config);
    trace("configuration read: %s/config, then %s", news->root.c_str(),
          env.quibrc ? env.quibrc->c_str() : "the quib directory's config");
    if (const char* missing = firstMissingSetting(profile)) {
        std::fprintf(stderr, "Must set %s\n", missing);
        return kExitMissingSetting;
    }
    addReplyExtension(*profile.reply);
    store.compress = config.compress.value_or("");
    store.uncompress = config.uncompress.value_or("");
    // SEAM (address book): read the address book from config.addressBook.

    // 7. The screen and the root window over its usable rows, cleared in
    // the window-text colour.  From here on every way out restores the
    // terminal (the out-of-memory exit too).
    // Lines for standard error while the screen is up wait here: declared
    // before the terminal, so they are written after it has been handed back.
    struct AfterScreen {
        std::string text;
        ~AfterScreen() { std::fputs(text.c_str(), stderr); }
    } afterScreen;
    std::string terminalError;
    std::unique_ptr<TerminalBackend> terminal = openTerminal(&terminalError);
    if (!terminal) {
        std::fprintf(stderr, "quib: %s\n", terminalError.c_str());
        return kExitFatal;
    }
    setOutOfMemoryCleanup(restoreTerminalNow);
    switch (waitForUsableSize(*terminal, kMinScreenColumns, kMinScreenRows)) {
        case SizeWait::Usable:
            break;
        case SizeWait::Left:
            return kExitOk;
        case SizeWait::Quit:
            return kExitSignalBase + terminal->quitSignal();
    }
    Screen screen(*terminal);
    screen.setDirectVideo(options.directVideo);
    screen.setSpeechMode(config.speech);
    screen.setCodePage(displayCodePage(config.charset));
    resolveColumnSeparator(options, displayCodePage(config.charset));
    Palette palette = Palette::forScreen(screen.isColour());
    for (std::size_t role = 0; role < config.paletteColors.size(); ++role) {
        if (config.paletteColors[role]) palette.set(PaletteRole(role), *config.paletteColors[role]);
    }
    RootWindow root(screen, palette);
    root.limitRows(options.screenRows);
    root.setKeyHelpShown(config.keyHelpShown);
    root.setRole(PaletteRole::WindowText);
    root.clear();

    // 8. The banner, unless a screen reader is listening.
    if (!config.speech) {
        root.moveTo(kBannerColumn, 1).putString("PC Quib version 0.73");
        root.moveTo(kBannerColumn, 2).putString(kBannerNotice);
        root.moveTo(kBannerColumn, 4).putString("Press F1 or H for help");
    }

    // 9. SEAM (mail folders): checkNewMail and the notice at column 44, row 7,
    // written with biosOutput on; in speech mode the cursor goes back there.

    // 10. SEAM (modes): run options.startMode: the newsgroup list, the INBOX,
    // the folder list or the replies folder list.  Only news mode is part
    // of the program yet.
    if (options.startMode == StartMode::News) {
        NewsScreens screens{root, dataDirectory(),
                            [&](const MessageSummary& s) { return openNewsMessage(root, store, s); }};
        GroupListRunner groupList = [&](NewsStore& st, Newsrc& newsrc, DbmFile& readart) {
            runGroupList(screens, st, newsrc, readart);
        };
        if (std::optional<int> status =
                runNewsMode(store, profile.quibDirectory, groupList, afterScreen.text))
            return *status;
    }

    // 11. Shut-down.  SEAM (reply packet): pack the replies area.  SEAM
    // (address book): write it back.  Both belong to a shut-down caused by a
    // signal too: neither asks the user anything.  The cursor ends at column
    // 0 of the root window's last row; the screen is not cleared.
    root.moveTo(0, root.height() - 1);
    if (int signal = screen.quitSignal()) return kExitSignalBase + signal;
    return kExitOk;
}

}  // namespace

int runQuib(int argc, char** argv) {
    int status = runSession(argc, argv);
    // Everything is saved and the terminal handed back: end by the signal
    // that asked for the end, as if it had not been caught.
    if (int signal = endingSignal()) endBySignal(signal);
    return status;
}

}  // namespace quib
