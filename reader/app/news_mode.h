// News mode's use of the news store: the active file at start-up, then the
// databases and the newsrc around the newsgroup list.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "reader/store/store.h"

namespace quib {

// The newsgroup list, run between loading and saving the newsrc.
using GroupListRunner = std::function<void(NewsStore&, Newsrc&, DbmFile& readart)>;

// Opens the history and readart, loads the newsrc, runs the group list,
// then saves the newsrc, prunes readart and closes the history.  Messages
// for standard error are appended to `messages`, one line each, since the
// screen is up while this runs.  Returns an exit status when the program must end at
// once (1: history or readart unusable); nullopt to go on with shut-down.
std::optional<int> runNewsMode(NewsStore& store, const std::string& quibDir, const GroupListRunner& groupList,
                               std::string& messages);

}  // namespace quib
