// Verifying the news database without changing it.
#pragma once

#include <string>
#include <vector>

#include "reader/import/file_lock.h"

namespace quib {

// One line per problem found; empty when the database is consistent:
// every history entry points at a whole record of an existing spool file
// whose Message-ID is the key, every key is found again through the dbm
// directory, every overview record's Message-ID is in the history, the
// overview headers match their records, and no interrupted import is
// waiting to be finished.
std::vector<std::string> checkNewsDatabase(const std::string& quibDir, LockWait wait);

}  // namespace quib
