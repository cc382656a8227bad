// The news reading screens: the newsgroup list, home screen of news mode.
#pragma once

#include <string>

#include "reader/store/store.h"
#include "reader/tui/tui.h"

namespace quib {

// Where the screens find their help file ("quib.hlp"): the news database
// directory first, then the installed data directory.
struct NewsScreens {
    RootWindow& root;
    std::string dataDir;
};

// Shows the subscribed groups of the newsrc with their unread counts and
// runs its keys until Esc.  Changes read marks and subscriptions in newsrc
// only; the caller writes it back.
void runGroupList(const NewsScreens& screens, NewsStore& store, Newsrc& newsrc, DbmFile& readart);

}  // namespace quib
