#include "reader/app/news_mode.h"

#include <cstdio>

namespace quib {

namespace {
constexpr int kExitFatal = 1;

void detail(const Status& s) { std::fprintf(stderr, "quib: %s\n", s.message().c_str()); }
}  // namespace

std::optional<int> runNewsMode(NewsStore& store, const std::string& quibDir,
                               const GroupListRunner& groupList) {
    if (store.activeGroups().empty()) {
        std::fputs("\nNo active newsgroups\n", stderr);
        return std::nullopt;
    }
    if (Status s = store.openHistory(); !s.ok()) {
        detail(s);
        std::fputs(s.code() == StatusCode::Invalid ? "history is incompatible\n" : "cannot open history\n",
                   stderr);
        return kExitFatal;
    }
    DbmFile readart;
    std::string notice;
    if (Status s = openReadart(readart, quibDir, &notice); !s.ok()) {
        detail(s);
        std::fputs("cannot open readart\n", stderr);
        (void)store.closeHistory();
        return kExitFatal;
    }
    if (!notice.empty()) std::fprintf(stderr, "quib: %s\n", notice.c_str());

    Newsrc newsrc;
    newsrc.load(quibDir, store.activeGroups(), store.overviewDir(), &readart);
    for (const std::string& name : newsrc.clippedGroups()) std::fprintf(stderr, "%s\n", name.c_str());

    if (groupList) groupList(store, newsrc, readart);

    if (Status s = newsrc.save(quibDir); !s.ok()) {
        std::fprintf(stderr, "cannot write %s\n", joinDir(quibDir, "newsrc").c_str());
        detail(s);
    }
    if (auto pruned = pruneReadart(readart, store.history(), quibDir); !pruned.ok()) detail(pruned.status());
    if (Status s = store.closeHistory(); !s.ok()) detail(s);
    return std::nullopt;
}

}  // namespace quib
