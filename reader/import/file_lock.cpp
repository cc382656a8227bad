// Lock waits poll with LOCK_NB: flock has no timeout of its own, and an
// alarm signal would disturb the rest of the program.
#include "reader/import/file_lock.h"

#include <fcntl.h>
#include <limits.h>
#include <pthread.h>
#include <sys/file.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <thread>

namespace quib {

Status lockExclusive(int fd, const std::string& path, LockWait wait) {
    // The deadline is on the steady clock, so wall-clock changes do not shorten or stretch the
    // wait; with 3000 ms the lock is tried about 60 times, 50 ms apart.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.milliseconds);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Status();
        if (errno == EINTR) continue;
        // Only EWOULDBLOCK means another holder; any other error fails at once.
        if (errno != EWOULDBLOCK) return Status::ioError(errno, path + ": cannot lock");
        if (std::chrono::steady_clock::now() >= deadline)
            return Status::full(path + ": in use by another program (is quib running?)");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Result<int> lockImport(const std::string& quibDir, LockWait wait) {
    std::string path = quibDir + "/.import.lock";
    // O_NOFOLLOW refuses a symlink in place of the lock file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Status::ioError(errno, path + ": open");
    // Any lock failure, including an I/O error, is reported as a busy import, and the descriptor
    // is closed first.
    if (Status s = lockExclusive(fd, quibDir, wait); !s.ok()) {
        ::close(fd);
        return Status::full(quibDir + ": another quib-import is working on it");
    }
    return fd;
}

Status writeAll(int fd, std::string_view bytes, const std::string& path) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::ioError(errno, path + ": write");
        }
        bytes.remove_prefix(std::size_t(n));
    }
    return Status();
}

Status writeAll(int fd, const std::vector<std::string_view>& parts, const std::string& path) {
    std::vector<iovec> iov;
    for (std::string_view p : parts) {
        if (!p.empty()) iov.push_back({const_cast<char*>(p.data()), p.size()});
    }
    std::size_t first = 0;
    while (first < iov.size()) {
        // writev takes at most IOV_MAX vectors per call, so long lists go in batches.
        int count = int(std::min<std::size_t>(iov.size() - first, IOV_MAX));
        ssize_t n = ::writev(fd, iov.data() + first, count);
        if (n < 0 && errno == EINTR) continue;
        // A write of zero bytes would make no progress, so it is reported as ENOSPC.
        if (n <= 0) return Status::ioError(n < 0 ? errno : ENOSPC, path + ": write");
        // Step past what was written; a short write leaves a part half done.
        std::size_t done = std::size_t(n);
        while (first < iov.size() && done >= iov[first].iov_len) done -= iov[first++].iov_len;
        // For example, parts of 10, 20 and 30 bytes with n = 25 retire the first part, then the
        // second is advanced by 15 to its last 5 bytes.
        if (first < iov.size()) {
            iov[first].iov_base = static_cast<char*>(iov[first].iov_base) + done;
            iov[first].iov_len -= done;
        }
    }
    return Status();
}

namespace {

// Shared by the calling thread and the helpers: the atomic counter hands each file index to
// exactly one thread, which writes only that index's slot in errors.
struct SyncWork {
    const std::vector<FileToSync>* files;
    std::vector<int>* errors;
    std::atomic<std::size_t> next{0};
};

void* syncSome(void* arg) {
    auto* work = static_cast<SyncWork*>(arg);
    for (std::size_t i; (i = work->next.fetch_add(1)) < work->files->size();) {
        if (::fsync((*work->files)[i].fd) != 0) (*work->errors)[i] = errno;
    }
    return nullptr;
}

constexpr std::size_t kSyncThreads = 8;

}  // namespace

Status syncFiles(const std::vector<FileToSync>& files) {
    std::vector<int> errors(files.size(), 0);
    SyncWork work{&files, &errors};
    std::vector<pthread_t> helpers;
    // Up to seven helpers plus the calling thread; one file starts none, and an empty list syncs
    // nothing and returns success.
    for (std::size_t t = 1; t < std::min(files.size(), kSyncThreads); ++t) {
        pthread_t id;
        if (::pthread_create(&id, nullptr, &syncSome, &work) != 0) break;  // fewer helpers then
        helpers.push_back(id);
    }
    // The caller works too, so every file is synced even if no helper could be started.
    syncSome(&work);
    // Joined before errors is read, since helpers may still be writing to it.
    for (pthread_t id : helpers) ::pthread_join(id, nullptr);
    for (std::size_t i = 0; i < files.size(); ++i) {
        if (errors[i] != 0) return Status::ioError(errors[i], files[i].path + ": fsync");
    }
    return Status();
}

Status syncDirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    // "a/b" gives "a", "/b" gives "/", and a bare "b" gives ".".
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::ioError(errno, dir + ": open");
    int rc = ::fsync(fd);
    // errno is saved before close can change it.
    int err = errno;
    ::close(fd);
    // EINVAL, which fsync returns where the descriptor does not support syncing, is taken as
    // success.
    if (rc != 0 && err != EINVAL) return Status::ioError(err, dir + ": fsync");
    return Status();
}

}  // namespace quib
