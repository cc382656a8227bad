#include "reader/import/spool_writer.h"

#include <fcntl.h>
#include <pthread.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

#include "reader/store/store.h"

namespace quib {
namespace {

// Gathered records are handed to the writer once there are this many bytes
// (mostly borrowed: the batch itself holds little more than length words).
constexpr std::size_t kFlushBytes = 1 << 20;
constexpr std::size_t kQueuedBatches = 4;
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

// Records gathered for one write: length words and copied articles in
// `owned`, borrowed articles by address, in file order.
struct SpoolBatch {
    struct Piece {
        const char* borrowed;  // null: owned[at, at + size)
        std::size_t at, size;
    };
    std::string owned;
    std::vector<Piece> pieces;
    std::size_t bytes = 0;

    void addOwned(std::string_view b) {
        if (!pieces.empty() && pieces.back().borrowed == nullptr &&
            pieces.back().at + pieces.back().size == owned.size()) {
            pieces.back().size += b.size();
        } else {
            pieces.push_back({nullptr, owned.size(), b.size()});
        }
        owned.append(b);
        bytes += b.size();
    }
    void addBorrowed(std::string_view b) {
        pieces.push_back({b.data(), 0, b.size()});
        bytes += b.size();
    }
    void clear() {
        owned.clear();
        pieces.clear();
        bytes = 0;
    }
    Status writeTo(int fd, const std::string& path, std::vector<std::string_view>& parts) const {
        parts.clear();
        for (const Piece& p : pieces)
            parts.emplace_back(p.borrowed ? p.borrowed : owned.data() + p.at, p.size);
        return writeAll(fd, parts, path);
    }
};

// One helper thread that writes the gathered records while the next ones
// are gathered.  It holds up to kQueuedBatches batches, so that a moment
// in which it does not run (the processors are shared with the other
// threads) does not stop the import at once; handing over more waits.
// The first write error is kept and reported by the next handOver() or
// wait().
class BackgroundWriter {
  public:
    BackgroundWriter(int fd, const std::string& path, BackgroundSync* sync)
        : fd_(fd), path_(path), sync_(sync) {
        started_ = ::pthread_create(&thread_, nullptr, &BackgroundWriter::main, this) == 0;
    }
    ~BackgroundWriter() {
        if (!started_) return;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stop_ = true;
        }
        wake_.notify_all();
        ::pthread_join(thread_, nullptr);
    }

    // Takes the batch (leaving it empty) to be written.
    Status handOver(SpoolBatch& batch) {
        if (!started_) {
            Status s = batch.writeTo(fd_, path_, parts_);
            if (s.ok()) wrote(batch.bytes);
            batch.clear();
            return s;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [&] { return queued_ < kQueuedBatches; });
        if (!error_.ok()) return error_;
        std::swap(queue_[(first_ + queued_) % kQueuedBatches], batch);
        batch.clear();
        ++queued_;
        lock.unlock();
        wake_.notify_one();
        return Status();
    }

    // Waits until everything handed over is written.
    Status wait() {
        if (!started_) return Status();
        std::unique_lock<std::mutex> lock(mutex_);
        idle_.wait(lock, [&] { return queued_ == 0; });
        return error_;
    }

  private:
    static void* main(void* self) {
        static_cast<BackgroundWriter*>(self)->loop();
        return nullptr;
    }

    void wrote(std::size_t n) {
        sinceSync_ += n;
        if (sync_ && sinceSync_ >= kBackgroundSyncBytes) {
            sync_->request();
            sinceSync_ = 0;
        }
    }

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return queued_ > 0 || stop_; });
            if (stop_) return;
            // The first queued batch stays this thread's until it is counted out.
            SpoolBatch& batch = queue_[first_];
            lock.unlock();
            Status s = error_.ok() ? batch.writeTo(fd_, path_, parts_) : Status();
            if (s.ok()) wrote(batch.bytes);
            lock.lock();
            if (!s.ok() && error_.ok()) error_ = s;
            first_ = (first_ + 1) % kQueuedBatches;
            --queued_;
            idle_.notify_all();
        }
    }

    int fd_;
    std::string path_;
    BackgroundSync* sync_;
    pthread_t thread_{};
    bool started_ = false;
    std::mutex mutex_;
    std::condition_variable wake_, idle_;
    SpoolBatch queue_[kQueuedBatches];  // queued_ of them from first_ on, in file order
    std::size_t first_ = 0, queued_ = 0;
    std::vector<std::string_view> parts_;
    bool stop_ = false;
    Status error_;
    std::uint64_t sinceSync_ = 0;
};

SpoolWriter::SpoolWriter() : batch_(std::make_unique<SpoolBatch>()) {}

SpoolWriter::~SpoolWriter() {
    writer_.reset();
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
    writer_ = std::make_unique<BackgroundWriter>(fd_, path_, background_.get());
    return Status();
}

Status SpoolWriter::append(std::string_view article, ArticleBytes bytes) {
    batch_->addOwned(encodeRecordLength(std::uint32_t(article.size())));
    if (bytes == ArticleBytes::Borrowed)
        batch_->addBorrowed(article);
    else
        batch_->addOwned(article);
    size_ += 4 + article.size();
    if (batch_->bytes >= kFlushBytes) return writer_->handOver(*batch_);
    return Status();
}

Status SpoolWriter::flush() {
    if (!writer_) return Status();
    if (!batch_->pieces.empty()) {
        if (Status s = writer_->handOver(*batch_); !s.ok()) return s;
    }
    return writer_->wait();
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
