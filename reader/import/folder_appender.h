// Appending messages to a mail folder: each record a 32-bit little-endian
// length and the message, with "X-Status: N" so the reader shows it as new.
#pragma once

#include <string>
#include <string_view>

#include "reader/app/base/result.h"
#include "reader/import/file_lock.h"

namespace quib {

// The message as it is stored in INBOX: its X-Status field set to N.
std::string asNewMail(std::string_view message);

// The record bytes of a folder or spool file for `message`.
void appendRecord(std::string_view message, std::string& out);

// Owns the open, exclusively locked folder file.  Records are gathered
// and written by flush() in one write followed by fsync; when that fails
// the file is cut back to its old length, so it never ends in half a
// record.  Nothing is written by the destructor.
class FolderAppender {
  public:
    static Result<FolderAppender> open(const std::string& path, LockWait wait);
    FolderAppender(FolderAppender&& other) noexcept;
    FolderAppender& operator=(FolderAppender&&) = delete;
    ~FolderAppender();

    // Adds a message (already in its stored form); flushes on its own once
    // a few megabytes are waiting.
    Status add(std::string_view message);
    Status flush();
    std::size_t messagesWritten() const { return written_; }

  private:
    FolderAppender(int fd, std::string path) : fd_(fd), path_(std::move(path)) {}
    int fd_ = -1;
    std::string path_;
    std::string pending_;
    std::size_t pendingCount_ = 0;
    std::size_t written_ = 0;
};

}  // namespace quib
