#include "reader/import/spool_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>

#include "reader/store/store.h"

namespace quib {
namespace {

// Gathered bytes are written once there is this much.
constexpr std::size_t kFlushBytes = 256 << 10;
// The helper is asked to sync after this much more was written.
constexpr std::uint64_t kBackgroundSyncBytes = 8 << 20;

}  // namespace

// One helper thread that runs fdatasync on a file when asked.  Requests
// made while a sync runs are folded into one more.  A failure is kept and
// reported by wait(): the kernel reports a write-back error to one sync
// call only, and that call may have been the helper's.
class BackgroundSync {
  public:
    explicit BackgroundSync(int fd) : fd_(fd) {
        started_ = ::pthread_create(&thread_, nullptr, &BackgroundSync::main, this) == 0;
    }
    ~BackgroundSync() {
        if (!started_) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        ::pthread_join(thread_, nullptr);
    }

    void request() {
        if (!started_) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            requested_ = true;
        }
        wake_.notify_all();
    }

    // Waits for the syncs asked for; the errno of the first that failed, or 0.
    int wait() {
        if (!started_) return 0;
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [&] { return !requested_ && !busy_; });
        return error_;
    }

  private:
    static void* main(void* self) {
        static_cast<BackgroundSync*>(self)->loop();
        return nullptr;
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return requested_ || stop_; });
            if (stop_) return;
            requested_ = false;
            busy_ = true;
            lock.unlock();
            int err = ::fdatasync(fd_) == 0 ? 0 : errno;
            lock.lock();
            busy_ = false;
            if (err != 0 && error_ == 0) error_ = err;
            if (!requested_) idle_.notify_all();
        }
    }

    int fd_;
    pthread_t thread_{};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    bool requested_ = false, busy_ = false, stop_ = false;
    int error_ = 0;
};

SpoolWriter::SpoolWriter() = default;

SpoolWriter::~SpoolWriter() {
    background_.reset();  // before the descriptor it syncs is closed
    if (fd_ >= 0) ::close(fd_);
}

Status SpoolWriter::open(const std::string& path, LockWait wait) {
    path_ = path;
    struct stat st;
    created_ = ::lstat(path.c_str(), &st) != 0;
    fd_ = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd_ < 0) return Status::ioError(errno, path + ": open");
    if (Status s = lockExclusive(fd_, path, wait); !s.ok()) return s;
    if (::fstat(fd_, &st) != 0) return Status::ioError(errno, path + ": stat");
    if (!S_ISREG(st.st_mode)) return Status::invalid(path + ": not a regular file");
    size_ = std::uint64_t(st.st_size);
    background_ = std::make_unique<BackgroundSync>(fd_);
    return Status();
}

Status SpoolWriter::append(std::string_view article) {
    buffer_ += encodeRecordLength(std::uint32_t(article.size()));
    buffer_.append(article);
    size_ += 4 + article.size();
    if (buffer_.size() >= kFlushBytes) return flush();
    return Status();
}

Status SpoolWriter::flush() {
    if (buffer_.empty()) return Status();
    Status s = writeAll(fd_, buffer_, path_);
    sinceBackgroundSync_ += buffer_.size();
    buffer_.clear();
    if (s.ok() && background_ && sinceBackgroundSync_ >= kBackgroundSyncBytes) {
        background_->request();
        sinceBackgroundSync_ = 0;
    }
    return s;
}

Status SpoolWriter::sync() {
    if (fd_ < 0) return Status();
    if (Status s = flush(); !s.ok()) return s;
    if (int err = background_ ? background_->wait() : 0; err != 0)
        return Status::ioError(err, path_ + ": fsync");
    if (::fsync(fd_) != 0) return Status::ioError(errno, path_ + ": fsync");
    if (created_) {
        if (Status s = syncDirectoryOf(path_); !s.ok()) return s;
        created_ = false;
    }
    return Status();
}

}  // namespace quib
