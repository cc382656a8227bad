/*
 * Keeps the import's message-ID history in a dbm pair, history.pag and history.dir, and never
 * writes the live pair directly. The first fetch or store copies the live pair to history.new and
 * opens the copy; commit closes it and swapIn renames both files into place. rebuild writes the
 * entries it keeps to history.exp and swaps that in instead. Before each rename swapIn locks the
 * new .pag and writes a synced history.commit marker naming the copy, so recoverHistory can later
 * finish a swap or delete leftover copies. open locks the live .pag before recovering, and lockFd_
 * moves to each .pag that is swapped in.
 */
#include "reader/import/history_db.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace quib {
namespace {

constexpr const char* kMarker = "history.commit";
// The only names a marker may name; a marker holding anything else renames nothing.
constexpr const char* kCopies[] = {"history.new", "history.exp"};
constexpr int kHistoryCache = 509;

// lstat, so a dangling symlink still counts as present.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// Copies src to dst (created or truncated) and syncs it.
Status copyFile(const std::string& src, const std::string& dst) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return Status::ioError(errno, src + ": open");
    // O_NOFOLLOW makes creation fail if the copy's name is a symlink, instead of writing where it
    // points.
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (out < 0) {
        int err = errno;
        ::close(in);
        return Status::ioError(err, dst + ": create");
    }
    Status s;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(in, buf, sizeof buf);
        // A read interrupted by a signal is retried, not reported.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            s = Status::ioError(errno, src + ": read");
            break;
        }
        if (n == 0) break;
        s = writeAll(out, std::string_view(buf, std::size_t(n)), dst);
        if (!s.ok()) break;
    }
    // Synced before returning so the copy's bytes are on disk before it is opened and later
    // renamed over the live file.
    if (s.ok() && ::fsync(out) != 0) s = Status::ioError(errno, dst + ": fsync");
    // A close error is reported only when nothing failed before it; the first error wins.
    if (::close(out) != 0 && s.ok()) s = Status::ioError(errno, dst + ": close");
    ::close(in);
    return s;
}

Status writeMarker(const std::string& quibDir, const std::string& name) {
    std::string path = quibDir + "/" + kMarker;
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Status::ioError(errno, path + ": create");
    Status s = writeAll(fd, name + "\n", path);
    if (s.ok() && ::fsync(fd) != 0) s = Status::ioError(errno, path + ": fsync");
    ::close(fd);
    // The directory is synced too, so the marker's entry is durable before any rename starts.
    if (s.ok()) s = syncDirectoryOf(path);
    return s;
}

Status renameBoth(const std::string& quibDir, const std::string& name) {
    // .dir first: a reader that meets a new .dir with the old .pag finds
    // blocks missing and reports the history damaged rather than reading
    // wrong entries; the next import finishes the swap.
    for (const char* ext : {".dir", ".pag"}) {
        std::string from = quibDir + "/" + name + ext, to = quibDir + "/history" + ext;
        // A missing source is skipped: if a crash came after the .dir was renamed, a rerun renames
        // just the .pag.
        if (!exists(from)) continue;
        if (::rename(from.c_str(), to.c_str()) != 0) return Status::ioError(errno, to + ": rename");
    }
    // Syncs the directory holding the history files so that both renames are durable.
    return syncDirectoryOf(quibDir + "/history");
}

void removeCopy(const std::string& quibDir, const char* name) {
    // Also removes the copy's .dir.tmp along with the pair.
    for (const char* ext : {".pag", ".dir", ".dir.tmp"}) ::unlink((quibDir + "/" + name + ext).c_str());
}

void removeCopies(const std::string& quibDir) {
    for (const char* name : kCopies) removeCopy(quibDir, name);
    ::unlink((quibDir + "/history.dir.tmp").c_str());
}

}  // namespace

// True when the marker exists or either copy has a .pag or a .dir.
bool historyNeedsRecovery(const std::string& quibDir) {
    if (exists(quibDir + "/" + kMarker)) return true;
    for (const char* name : kCopies) {
        if (exists(quibDir + "/" + name + ".pag") || exists(quibDir + "/" + name + ".dir")) return true;
    }
    return false;
}

// Reads at most 63 characters of the marker's first line and strips trailing CR and LF. Only a
// known copy name leads to renames. An unreadable or unknown marker is deleted with no report.
Result<std::string> recoverHistory(const std::string& quibDir) {
    std::string marker = quibDir + "/" + kMarker;
    std::string report;
    if (exists(marker)) {
        std::string name;
        if (std::FILE* f = std::fopen(marker.c_str(), "r")) {
            char buf[64] = {0};
            if (std::fgets(buf, sizeof buf, f)) name = buf;
            std::fclose(f);
        }
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        bool known = false;
        for (const char* c : kCopies) known = known || name == c;
        if (known) {
            if (Status s = renameBoth(quibDir, name); !s.ok()) return s;
            report = "finished putting the history of an interrupted run in place";
        }
        ::unlink(marker.c_str());
    } else if (historyNeedsRecovery(quibDir)) {
        report = "removed the unfinished history copy of an interrupted run";
    }
    // Runs in every case: after a finished swap it clears stragglers, for example history.exp
    // files when the marker named history.new.
    removeCopies(quibDir);
    return report;
}

namespace {

// The returned descriptor holds the exclusive lock; the caller owns it and must close it.
Result<int> lockPage(const std::string& pag, LockWait wait) {
    int fd = ::open(pag.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Status::ioError(errno, pag + ": open");
    if (Status s = lockExclusive(fd, pag, wait); !s.ok()) {
        ::close(fd);
        return s;
    }
    return fd;
}

// Compares device and inode; stat follows the path, so this is true only while the path still
// names the locked file.
bool sameFile(int fd, const std::string& path) {
    struct stat a, b;
    return ::fstat(fd, &a) == 0 && ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev &&
           a.st_ino == b.st_ino;
}

}  // namespace

Result<std::unique_ptr<HistoryDb>> HistoryDb::open(const std::string& quibDir, LockWait wait) {
    std::string base = quibDir + "/history";
    std::string pag = base + ".pag", dir = base + ".dir";
    // Wait for the reader first; then finish or drop what an interrupted
    // run left, which may put a new .pag in place.
    int fd = -1;
    // The reader is waited for before recovery, so recovery never renames files under a reader's
    // feet.
    if (exists(pag)) {
        Result<int> locked = lockPage(pag, wait);
        if (!locked.ok()) return locked.status();
        fd = *locked;
    }
    Result<std::string> recovered = recoverHistory(quibDir);
    if (!recovered.ok()) {
        if (fd >= 0) ::close(fd);
        return recovered.status();
    }
    struct stat st;
    bool hasPag = ::stat(pag.c_str(), &st) == 0;
    bool hasDir = exists(dir);
    // A lone page file of at most one block is a creation cut short: there
    // is nothing in it to lose.  Anything bigger is left for the user.
    if (hasPag && !hasDir && st.st_size > off_t(kDbmBlockSize)) {
        if (fd >= 0) ::close(fd);
        return Status::corrupt(dir + ": missing while " + pag + " holds entries; the history is damaged");
    }
    // With either file missing, the lock is dropped and an empty pair is created; the lock is then
    // taken again below on whatever .pag now exists.
    if (!hasPag || !hasDir) {
        if (fd >= 0) ::close(fd);
        fd = -1;
        DbmFile db;
        if (Status s = db.create(base, DbmLock::Exclusive); !s.ok()) return s;
        if (Status s = db.close(); !s.ok()) return s;
    }
    // Recovery may have renamed a new .pag over the locked one; the old lock would then guard a
    // file that is no longer live.
    if (fd >= 0 && !sameFile(fd, pag)) {
        ::close(fd);
        fd = -1;
    }
    if (fd < 0) {
        Result<int> locked = lockPage(pag, wait);
        if (!locked.ok()) return locked.status();
        fd = *locked;
    }
    return std::unique_ptr<HistoryDb>(new HistoryDb(quibDir, fd));
}

HistoryDb::~HistoryDb() {
    // An uncommitted batch is dropped, so destroying the object without commit leaves the live
    // history unchanged.
    abandon();
    if (lockFd_ >= 0) ::close(lockFd_);
}

Status HistoryDb::beginBatch() {
    // Only the first call in a batch copies the files; later fetch and store calls reuse the open
    // copy.
    if (batchOpen_) return Status();
    std::string copy = quibDir_ + "/history.new";
    // Clears any earlier copy, including its .dir.tmp, before copying.
    removeCopy(quibDir_, "history.new");
    if (Status s = copyFile(live() + ".pag", copy + ".pag"); !s.ok()) return s;
    if (Status s = copyFile(live() + ".dir", copy + ".dir"); !s.ok()) return s;
    work_.setCacheSize(kHistoryCache);
    if (Status s = work_.open(copy, DbmMode::ReadWrite, DbmLock::Exclusive); !s.ok()) return s;
    batchOpen_ = true;
    return Status();
}

Result<std::optional<HistoryEntry>> HistoryDb::fetch(std::string_view messageId) {
    if (Status s = beginBatch(); !s.ok()) return s;
    // The copy is read, so values stored earlier in the same batch are seen.
    Result<std::optional<Datum>> got = work_.fetch(Datum(messageId));
    if (!got.ok()) return got.status();
    if (!*got) return std::optional<HistoryEntry>();
    std::optional<HistoryEntry> v = decodeHistoryValue((*got)->view());
    // A key with no value gives an empty optional; a value that does not decode gives an error.
    if (!v) return Status::corrupt(live() + ": value of " + std::string(messageId) + " is not 8 bytes");
    return v;
}

Status HistoryDb::store(std::string_view messageId, HistoryEntry value) {
    if (Status s = beginBatch(); !s.ok()) return s;
    std::string bytes = encodeHistoryValue(value);
    return work_.store(Datum(messageId), Datum(bytes));
}

Status HistoryDb::swapIn(const std::string& name) {
    std::string pag = quibDir_ + "/" + name + ".pag";
    int fd = ::open(pag.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Status::ioError(errno, pag + ": open");
    // Non-blocking: the new .pag is locked before it becomes live, so no reader can take it
    // between the rename and this lock.
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        int err = errno;
        ::close(fd);
        return Status::ioError(err, pag + ": lock");
    }
    Status s = writeMarker(quibDir_, name);
    if (s.ok()) s = renameBoth(quibDir_, name);
    if (!s.ok()) {
        // The marker (if written) makes the next run finish the swap.
        ::close(fd);
        return s;
    }
    ::unlink((quibDir_ + "/" + kMarker).c_str());
    ::close(lockFd_);
    lockFd_ = fd;
    return Status();
}

Status HistoryDb::commit() {
    if (!batchOpen_) return Status();
    // Cleared first, so a failed close does not leave the batch counted as open.
    batchOpen_ = false;
    // The dbm writes its directory only on close, so the copy is closed before it can be swapped
    // in.
    if (Status s = work_.close(); !s.ok()) {
        removeCopy(quibDir_, "history.new");
        return s;
    }
    return swapIn("history.new");
}

void HistoryDb::abandon() {
    if (!batchOpen_) return;
    batchOpen_ = false;
    (void)work_.close();
    removeCopy(quibDir_, "history.new");
}

Status HistoryDb::rebuild(const std::function<bool(std::string_view, HistoryEntry)>& keep) {
    // If a batch is already open, its unsaved stores are part of what is filtered.
    if (Status s = beginBatch(); !s.ok()) return s;
    std::string fresh = quibDir_ + "/history.exp";
    DbmFile out;
    out.setCacheSize(kHistoryCache);
    Status s = out.create(fresh, DbmLock::Exclusive);
    DbmCursor cursor(work_);
    if (s.ok()) s = cursor.first();
    while (s.ok() && cursor.valid()) {
        // Entries whose value does not decode are dropped along with the ones keep rejects.
        std::optional<HistoryEntry> v = decodeHistoryValue(cursor.value().view());
        if (v && keep(cursor.key().view(), *v)) s = out.store(cursor.key(), cursor.value());
        if (s.ok()) s = cursor.next();
    }
    // out is closed even after a failure; an earlier error takes precedence over a close error.
    Status closed = out.close();
    if (s.ok()) s = closed;
    // The history.new copy has served as the source; only history.exp is swapped in.
    abandon();
    if (!s.ok()) {
        removeCopy(quibDir_, "history.exp");
        return s;
    }
    return swapIn("history.exp");
}

}  // namespace quib
