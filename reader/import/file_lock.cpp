// Lock waits poll with LOCK_NB: flock has no timeout of its own, and an
// alarm signal would disturb the rest of the program.
#include "reader/import/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <thread>

namespace quib {

Status lockExclusive(int fd, const std::string& path, LockWait wait) {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(wait.milliseconds);
    for (;;) {
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) return Status();
        if (errno == EINTR) continue;
        if (errno != EWOULDBLOCK) return Status::ioError(errno, path + ": cannot lock");
        if (std::chrono::steady_clock::now() >= deadline)
            return Status::full(path + ": in use by another program (is quib running?)");
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

Result<int> lockImport(const std::string& quibDir, LockWait wait) {
    std::string path = quibDir + "/.import.lock";
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Status::ioError(errno, path + ": open");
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

Status syncDirectoryOf(const std::string& path) {
    std::size_t slash = path.rfind('/');
    std::string dir = slash == std::string::npos ? "." : slash == 0 ? "/" : path.substr(0, slash);
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return Status::ioError(errno, dir + ": open");
    int rc = ::fsync(fd);
    int err = errno;
    ::close(fd);
    if (rc != 0 && err != EINVAL) return Status::ioError(err, dir + ": fsync");
    return Status();
}

}  // namespace quib
