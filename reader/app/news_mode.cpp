/*
 * Runs news mode around a caller-supplied group list. It returns at once when there are no active
 * groups. Otherwise it opens the history and readart and loads the newsrc against readart. It then
 * runs the group list, saves the newsrc, prunes readart and closes the history. Every message is
 * appended to the caller's string. Only an unusable history or readart ends with status 1; later
 * failures are reported and shut-down goes on.
 */
#include "reader/app/news_mode.h"

#include <cstdio>

namespace quib {

namespace {
// Status returned only when history or readart cannot be opened.
constexpr int kExitFatal = 1;

void detail(std::string& out, const Status& s) { out += "quib: " + s.message() + "\n"; }
}  // namespace

std::optional<int> runNewsMode(NewsStore& store, const std::string& quibDir, const GroupListRunner& groupList,
                               std::string& messages) {
    if (store.activeGroups().empty()) {
        messages += "\nNo active newsgroups\n";
        return std::nullopt;
    }
    if (Status s = store.openHistory(); !s.ok()) {
        detail(messages, s);
        messages += s.code() == StatusCode::Invalid ? "history is incompatible\n" : "cannot open history\n";
        return kExitFatal;
    }
    DbmFile readart;
    std::string notice;
    if (Status s = openReadart(readart, quibDir, &notice); !s.ok()) {
        detail(messages, s);
        messages += "cannot open readart\n";
        (void)store.closeHistory();
        return kExitFatal;
    }
    if (!notice.empty()) messages += "quib: " + notice + "\n";

    Newsrc newsrc;
    newsrc.load(quibDir, store.activeGroups(), store.overviewDir(), &readart);
    for (const std::string& name : newsrc.clippedGroups()) messages += name + "\n";

    if (groupList) groupList(store, newsrc, readart);

    // A failed save is reported but does not stop pruning or closing the history.
    if (Status s = newsrc.save(quibDir); !s.ok()) {
        messages += "cannot write " + joinDir(quibDir, "newsrc") + "\n";
        detail(messages, s);
    }
    // Pruning reads store.history(), so it must run before the history is closed.
    if (auto pruned = pruneReadart(readart, store.history(), quibDir); !pruned.ok())
        detail(messages, pruned.status());
    if (Status s = store.closeHistory(); !s.ok()) detail(messages, s);
    return std::nullopt;
}

}  // namespace quib
