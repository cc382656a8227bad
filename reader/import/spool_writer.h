// Appending article records to one spool day file.
//
// Records are gathered in a buffer small enough to stay in the processor's
// cache until it is written.  While records are written a helper thread
// syncs the file's data every few megabytes, so that the sync of a commit,
// which alone makes records durable, finds little left to write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reader/app/base/result.h"
#include "reader/import/file_lock.h"

namespace quib {

class BackgroundSync;

class SpoolWriter {
  public:
    SpoolWriter();
    ~SpoolWriter();
    SpoolWriter(const SpoolWriter&) = delete;
    SpoolWriter& operator=(const SpoolWriter&) = delete;

    // Opens (creating) the day file for appending and locks it.
    Status open(const std::string& path, LockWait wait);
    bool isOpen() const { return fd_ >= 0; }
    const std::string& path() const { return path_; }
    // The file's size plus the bytes not yet written: the offset the next
    // record gets.
    std::uint64_t size() const { return size_; }

    // Adds one record (length word, then the article); writes out what is
    // gathered once it is large enough.
    Status append(std::string_view article);
    // Writes out everything gathered.
    Status flush();
    // flush(), then makes every record durable (and the file's name, when
    // this run created it).
    Status sync();

  private:
    int fd_ = -1;
    std::string path_;
    bool created_ = false;
    std::uint64_t size_ = 0;
    std::string buffer_;
    std::uint64_t sinceBackgroundSync_ = 0;
    std::unique_ptr<BackgroundSync> background_;
};

}  // namespace quib
