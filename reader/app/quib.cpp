// quib's one pass: start-up, one start mode, shut-down, in a fixed order.
//
// Fatal conditions before the screen exists (options, environment,
// directories, configuration) print one line on standard error and end the
// program at once; directories made before that point stay.
//
// Steps whose subsystem is not part of the program yet are marked SEAM: they
// are left out, not imitated, and the program goes on with the next step.
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "reader/app/app.h"
#include "reader/app/config.h"
#include "reader/app/news_mode.h"
#include "reader/app/options.h"

namespace quib {

namespace {

constexpr int kExitOk = 0;
constexpr int kExitFatal = 1;
constexpr int kExitMissingSetting = 255;

void mustSetVariable(const char* name) { std::fprintf(stderr, "Must set environment variable %s\n", name); }

}  // namespace

int runQuib(int argc, char** argv) {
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

    // 6. The configuration and the required settings.
    Settings& config = settings();
    loadConfiguration(env, *news, profile, config);
    if (const char* missing = firstMissingSetting(profile)) {
        std::fprintf(stderr, "Must set %s\n", missing);
        return kExitMissingSetting;
    }
    addReplyExtension(*profile.reply);
    store.compress = config.compress.value_or("");
    store.uncompress = config.uncompress.value_or("");
    // SEAM (address book): read the address book from config.addressBook.

    // 7-9. SEAM (screen): open the screen and the root window, apply -b and
    // the -h rows (rootWindowRows), write config.paletteColors into the
    // palette in use, clear the root window in the window-text colour, draw
    // the banner unless speech mode is on, then the new-mail notice.

    // 10. SEAM (modes): run options.startMode: the newsgroup list, the INBOX,
    // the folder list or the replies folder list.  News mode already opens
    // and closes the news databases and keeps the newsrc around its (not
    // yet present) newsgroup list.
    if (options.startMode == StartMode::News) {
        // SEAM (newsgroup list): pass the screen's runner here.
        if (std::optional<int> status = runNewsMode(store, profile.quibDirectory, nullptr)) return *status;
    }

    // 11. Shut-down.  SEAM (reply packet): pack the replies area.  SEAM
    // (address book): write it back.  SEAM (screen): put the cursor at
    // column 0 of the root window's last row; the screen is not cleared.
    return kExitOk;
}

}  // namespace quib
