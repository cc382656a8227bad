// The article list of one newsgroup, entered from the newsgroup list.
#pragma once

#include "reader/news/news.h"
#include "reader/news/threads.h"

namespace quib {

// Builds the group's threads and runs the article list over the articles
// the mode shows, with the article view on demand, until the user goes back
// to the newsgroup list.  When no article qualifies, the group's lowest
// article number is marked read and nothing opens.  Read marks change in
// the group (and readart) only.
void enterGroup(const NewsScreens& screens, NewsStore& store, nrcgroup& group, ShowMode mode);

}  // namespace quib
