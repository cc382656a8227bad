// Folder appends.  The length word is written for the whole record at
// once, never patched later, so a crash leaves either the old file or the
// old file plus whole records (and at worst a torn tail that the reader
// stops at and the next append cuts off).
#include "reader/import/folder_appender.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <limits>
#include <vector>

#include "reader/import/message_header.h"
#include "reader/store/store.h"

namespace quib {
namespace {

constexpr std::size_t kFlushBytes = 4 << 20;

std::int32_t lengthAt(const unsigned char* p) {
    return std::int32_t(std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 |
                        std::uint32_t(p[3]) << 24);
}

// Whether some offset in [from, size) starts a chain of records (each
// length positive) that ends exactly at the end of the file.  Worked out
// backwards, one bit per offset, so any tail costs linear time.
Result<bool> recordsReachTheEnd(int fd, off_t from, off_t size, const std::string& path) {
    if (size - from < 5) return false;
    void* map = ::mmap(nullptr, std::size_t(size), PROT_READ, MAP_SHARED, fd, 0);
    if (map == MAP_FAILED) return Status::ioError(errno, path + ": map");
    const auto* bytes = static_cast<const unsigned char*>(map);
    std::vector<bool> reaches(std::size_t(size - from), false);
    bool found = false;
    for (off_t q = size - 5; q >= from && !found; --q) {
        std::int32_t length = lengthAt(bytes + q);
        if (length <= 0 || length > size - q - 4) continue;
        off_t next = q + 4 + length;
        reaches[std::size_t(q - from)] = next == size || reaches[std::size_t(next - from)];
        found = reaches[std::size_t(q - from)];
    }
    ::munmap(map, std::size_t(size));
    return found;
}

// Where the last whole record ends.  Only a torn last append (a crash
// while appending: a cut length word, or a last length running past the
// end with nothing after it that could be records) is cut off before we
// append.  A length running past the end with whole records after it is a
// damaged length word in the middle of the folder; cutting there would
// throw away every message after it, so the append is refused, and so it
// is for anything else that is not a record (a zero or negative length,
// or a file that does not begin with a record at all, such as a mailbox).
Result<off_t> wholeRecordsEnd(int fd, off_t size, const std::string& path) {
    off_t pos = 0, lastStart = 0;
    while (pos < size) {
        unsigned char word[4];
        ssize_t n = size - pos >= 4 ? ::pread(fd, word, 4, pos) : 0;
        if (n < 0) return Status::ioError(errno, path + ": read");
        std::int32_t length = n == 4 ? lengthAt(word) : 0;
        bool torn = n != 4 || length > size - pos - 4;
        if (n == 4 && length <= 0)
            return Status::corrupt(path + ": offset " + std::to_string(pos) +
                                   ": not a folder record; nothing appended");
        if (torn) {
            if (pos == 0) return Status::corrupt(path + ": offset 0: not a folder file; nothing appended");
            // Looked for from inside the last whole record on, since a
            // length that is too short but fits lands the walk there.
            Result<bool> recordsFollow = recordsReachTheEnd(fd, lastStart + 1, size, path);
            if (!recordsFollow.ok()) return recordsFollow.status();
            if (*recordsFollow)
                return Status::corrupt(path + ": offset " + std::to_string(pos) +
                                       ": a record length runs past the end of the file, yet whole "
                                       "records follow; nothing appended, the folder is left as it is");
            break;
        }
        lastStart = pos;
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
