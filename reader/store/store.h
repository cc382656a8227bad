// The news store: what the rest of quib and quib-import may use.
//   dbm.h         the key/value database behind the history and readart
//   formats.h     byte formats shared with the import tool: history values,
//                 spool paths and records, overview headers, safe names
//   overview.h    reading and writing overview records
//   active.h      the active file
//   newsrc.h      nrcgroup and the Newsrc
//   news_store.h  NewsStore (history, lookup), readart opening and pruning
#pragma once

#include "reader/store/active.h"
#include "reader/store/dbm.h"
#include "reader/store/formats.h"
#include "reader/store/news_store.h"
#include "reader/store/newsrc.h"
#include "reader/store/overview.h"
