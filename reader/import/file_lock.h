// Exclusive advisory locks with a short wait, and whole writes.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "reader/app/base/result.h"

namespace quib {

// How long a lock held by another program (normally the reader) is waited
// for before the import gives up.
struct LockWait {
    int milliseconds = 3000;
};

// Takes flock(LOCK_EX) on `fd`, retrying until `wait` has passed.  The
// failure names `path` and says that another program holds it.
Status lockExclusive(int fd, const std::string& path, LockWait wait);

// Takes the lock that keeps two imports (and an import and a check) apart:
// $QUIB/.import.lock.  The descriptor is the caller's to close.
Result<int> lockImport(const std::string& quibDir, LockWait wait);

// write() of all of `bytes`, retrying on EINTR and short writes.
Status writeAll(int fd, std::string_view bytes, const std::string& path);
// The same for `parts` one after another, gathered (writev).
Status writeAll(int fd, const std::vector<std::string_view>& parts, const std::string& path);

// fsync of each file, several at a time: a sync waits mostly for the disk
// to flush its cache, and the waits of parallel syncs overlap.  The first
// failure (in the order given) is returned; every file is synced anyway.
struct FileToSync {
    int fd;
    std::string path;
};
Status syncFiles(const std::vector<FileToSync>& files);

// fsync of the directory holding `path`, so a new name in it is durable.
Status syncDirectoryOf(const std::string& path);

}  // namespace quib
