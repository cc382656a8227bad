// Folder appends.  The length word is written for the whole record at
// once, never patched later, so a crash leaves either the old file or the
// old file plus whole records (and at worst a torn tail that the reader
// stops at and the next append cuts off).
#include "reader/import/folder_appender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>

#include "reader/import/message_header.h"
#include "reader/store/store.h"

namespace quib {
namespace {

constexpr std::size_t kFlushBytes = 4 << 20;

// Where the last whole record ends.  A torn last record (a crash during
// an earlier append: a length running past the end, or a cut length word)
// is cut off before we append after it.  Anything else that is not a
// record (a zero or negative length, or a file that does not begin with a
// record at all, such as a mailbox) is never cut: the append is refused.
Result<off_t> wholeRecordsEnd(int fd, off_t size, const std::string& path) {
    off_t pos = 0;
    while (pos < size) {
        unsigned char word[4];
        ssize_t n = size - pos >= 4 ? ::pread(fd, word, 4, pos) : 0;
        if (n < 0) return Status::ioError(errno, path + ": read");
        std::int32_t length = 0;
        if (n == 4)
            length = std::int32_t(std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 |
                                  std::uint32_t(word[2]) << 16 | std::uint32_t(word[3]) << 24);
        bool torn = n != 4 || length > size - pos - 4;
        if (n == 4 && length <= 0)
            return Status::corrupt(path + ": offset " + std::to_string(pos) +
                                   ": not a folder record; nothing appended");
        if (torn) {
            if (pos == 0) return Status::corrupt(path + ": offset 0: not a folder file; nothing appended");
            break;
        }
        pos += 4 + length;
    }
    return pos;
}

}  // namespace

std::string asNewMail(std::string_view message) {
    return withHeaderLine(message, "X-Status", "X-Status: N\n");
}

void appendRecord(std::string_view message, std::string& out) {
    out += encodeRecordLength(std::uint32_t(message.size()));
    out.append(message);
}

Result<FolderAppender> FolderAppender::open(const std::string& path, LockWait wait) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Status::ioError(errno, path + ": cannot open");
    if (Status s = lockExclusive(fd, path, wait); !s.ok()) {
        ::close(fd);
        return s;
    }
    struct stat st;
    if (::fstat(fd, &st) != 0) {
        int err = errno;
        ::close(fd);
        return Status::ioError(err, path + ": stat");
    }
    if (!S_ISREG(st.st_mode)) {
        ::close(fd);
        return Status::invalid(path + ": not a regular file");
    }
    Result<off_t> end = wholeRecordsEnd(fd, st.st_size, path);
    if (!end.ok()) {
        ::close(fd);
        return end.status();
    }
    if (*end != st.st_size && ::ftruncate(fd, *end) != 0) {
        int err = errno;
        ::close(fd);
        return Status::ioError(err, path + ": cannot cut off a torn last record");
    }
    return FolderAppender(fd, path);
}

FolderAppender::FolderAppender(FolderAppender&& other) noexcept
    : fd_(other.fd_),
      path_(std::move(other.path_)),
      pending_(std::move(other.pending_)),
      pendingCount_(other.pendingCount_),
      written_(other.written_) {
    other.fd_ = -1;
}

FolderAppender::~FolderAppender() {
    if (fd_ >= 0) ::close(fd_);
}

Status FolderAppender::add(std::string_view message) {
    if (message.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return Status::invalid(path_ + ": message too large for a folder record");
    appendRecord(message, pending_);
    ++pendingCount_;
    if (pending_.size() >= kFlushBytes) return flush();
    return Status();
}

Status FolderAppender::flush() {
    if (pending_.empty()) return Status();
    off_t oldSize = ::lseek(fd_, 0, SEEK_END);
    if (oldSize < 0) return Status::ioError(errno, path_ + ": seek");
    Status s = writeAll(fd_, pending_, path_);
    if (s.ok() && ::fsync(fd_) != 0) s = Status::ioError(errno, path_ + ": fsync");
    if (!s.ok()) {
        // Leave the folder as it was; the caller reports the failure.
        if (::ftruncate(fd_, oldSize) == 0) ::fsync(fd_);
        pending_.clear();
        pendingCount_ = 0;
        return s;
    }
    written_ += pendingCount_;
    pending_.clear();
    pendingCount_ = 0;
    return Status();
}

}  // namespace quib
