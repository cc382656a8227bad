// Appending article records to one spool day file.
//
// Records are gathered into batches of about a megabyte, which a helper
// thread writes (one writev, articles straight from where the caller holds
// them) while the next batch is gathered.  A second helper syncs the
// file's data every few megabytes, so that the sync of a commit, which
// alone makes records durable, finds little left to write.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reader/app/base/result.h"
#include "reader/import/file_lock.h"

namespace quib {

class BackgroundSync;
class BackgroundWriter;
struct SpoolBatch;

enum class ArticleBytes { Copied, Borrowed };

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

    // Adds one record (length word, then the article); what is gathered
    // is handed to a helper thread to be written once it is large enough.
    // A Borrowed article is written from where it is: its bytes must stay
    // as they are until flush() or sync() has returned.  A Copied one is
    // copied now.  A write error may come back from a later call.
    Status append(std::string_view article, ArticleBytes bytes);
    // Writes out everything gathered and waits until it is written.
    Status flush();
    // flush(), then makes every record durable (and the file's name, when
    // this run created it).
    Status sync();

  private:
    int fd_ = -1;
    std::string path_;
    bool created_ = false;
    std::uint64_t size_ = 0;
    std::unique_ptr<SpoolBatch> batch_;  // not yet handed to writer_
    std::unique_ptr<BackgroundSync> background_;
    std::unique_ptr<BackgroundWriter> writer_;
};

}  // namespace quib
