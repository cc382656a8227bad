/*
 * Opens a file read-only and maps it whole and private; the MappedFile unmaps it when destroyed.
 * An empty file gets no mapping at all, because a zero-length mmap is refused, so bytes() is then
 * an empty view. release and prefetch round offsets down to whole pages and pass the ranges to
 * madvise. released_ only grows, so each page range is given back at most once.
 */
#include "reader/import/mapped_file.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

namespace quib {

Result<MappedFile> MappedFile::open(const std::string& path) {
    // O_NOFOLLOW makes the open fail on a symbolic link. O_CLOEXEC keeps the descriptor from
    // passing into programs started later.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Status::ioError(errno, path + ": cannot open");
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
    if (st.st_size == 0) {
        ::close(fd);
        return MappedFile(nullptr, 0);
    }
    void* base = ::mmap(nullptr, std::size_t(st.st_size), PROT_READ, MAP_PRIVATE, fd, 0);
    // errno is saved before close can overwrite it. The descriptor is closed whether or not the
    // map worked, because a mapping stays valid without it.
    int err = errno;
    ::close(fd);
    if (base == MAP_FAILED) return Status::ioError(err, path + ": cannot map");
    ::madvise(base, std::size_t(st.st_size), MADV_SEQUENTIAL);
    return MappedFile(base, std::size_t(st.st_size));
}

MappedFile::MappedFile(MappedFile&& other) noexcept
    : base_(other.base_), size_(other.size_), released_(other.released_) {
    other.base_ = nullptr;
    other.size_ = 0;
}

MappedFile::~MappedFile() {
    if (base_ != nullptr) ::munmap(base_, size_);
}

void MappedFile::release(std::uint64_t offset) {
    std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    // Only whole pages before offset are dropped. With 4096-byte pages, offset 10000 gives upTo
    // 8192, so bytes from released_ up to 8192 are given back and the page holding byte 10000
    // stays.
    std::size_t upTo = std::size_t(offset) / page * page;
    if (base_ == nullptr || upTo <= released_) return;
    ::madvise(static_cast<char*>(base_) + released_, upTo - released_, MADV_DONTNEED);
    released_ = upTo;
}

void MappedFile::prefetch(std::uint64_t offset, std::uint64_t length) {
    std::size_t page = std::size_t(::sysconf(_SC_PAGESIZE));
    std::size_t from = std::size_t(offset) / page * page;
    if (base_ == nullptr || from >= size_) return;
    std::size_t to = std::min<std::size_t>(size_, std::size_t(offset + length));
#ifdef MADV_POPULATE_READ
    ::madvise(static_cast<char*>(base_) + from, to - from, MADV_POPULATE_READ);
#endif
}

}  // namespace quib
