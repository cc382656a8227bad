#include "reader/store/news_store.h"

#include <sys/file.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

namespace quib {

namespace {

bool fileExists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

}  // namespace

NewsStore::NewsStore(std::string databaseDir)
    : databaseDir_(std::move(databaseDir)),
      overviewDir_(joinDir(databaseDir_, "overview")),
      spoolDir_(joinDir(databaseDir_, "news")) {
    history_.setCacheSize(kHistoryCacheSize);
}

void NewsStore::readActive() {
    active_ = readActiveFile(joinDir(databaseDir_, "active"));
    // A name said again (in any letter case) is dropped: every look-up by
    // name finds the first, so a second one would be listed as a group of
    // its own and its read marks saved under the first one's name.
    const ActiveIndex first(active_);
    std::erase_if(active_, [&](const std::unique_ptr<ActiveGroup>& group) {
        return first.find(group->name) != group.get();
    });
}

std::string NewsStore::overviewPath(const ActiveGroup& group) const {
    if (!isSafeFileName(group.overviewFile)) return "";
    return joinDir(overviewDir_, group.overviewFile);
}

Status NewsStore::openHistory() {
    const std::string base = historyBase();
    history_.setCacheSize(kHistoryCacheSize);
    Status s = history_.open(base, DbmMode::ReadOnly, DbmLock::Shared);
    if (s.code() == StatusCode::NotFound) {
        // Create only a history that is wholly missing: a lone .pag or .dir
        // is a damaged database, and creating would throw its index away.
        if (fileExists(base + ".pag") || fileExists(base + ".dir")) return s;
        s = history_.create(base, DbmLock::Shared);
    }
    if (!s.ok()) return s;
    DbmCursor cursor(history_);
    if (Status c = cursor.first(); !c.ok()) {
        (void)history_.close();
        return c;
    }
    if (cursor.valid() && cursor.value().size != kHistoryValueSize) {
        std::size_t size = cursor.value().size;
        (void)history_.close();
        return Status::invalid(base + ": first value is " + std::to_string(size) + " bytes, not 8");
    }
    return Status();
}

Result<std::optional<ArticleLocation>> NewsStore::lookup(std::string_view messageId) {
    if (messageId.empty() || messageId.size() > kDbmMaxDatum) return std::optional<ArticleLocation>();
    auto found = history_.fetch(messageId);
    if (!found) return found.status();
    if (!found->has_value()) return std::optional<ArticleLocation>();
    std::optional<HistoryEntry> entry = decodeHistoryValue((*found)->view());
    if (!entry)
        return Status::corrupt(historyBase() + ".pag: value of " + std::string(messageId) +
                               " is not 8 bytes");
    return std::optional<ArticleLocation>(
        ArticleLocation{spoolPath(spoolDir_, entry->arrivalTime), entry->offset, entry->arrivalTime});
}

Result<std::string> NewsStore::readArticle(const ArticleLocation& where) const {
    std::FILE* f = std::fopen(where.spoolFile.c_str(), "rbe");
    if (!f) {
        int err = errno;
        if (err == ENOENT) return Status::notFound(where.spoolFile + ": no such file");
        return Status::ioError(err, where.spoolFile);
    }
    (void)::flock(fileno(f), LOCK_SH | LOCK_NB);
    Result<std::string> text = readRecordAt(f, where.spoolFile, where.offset);
    std::fclose(f);
    return text;
}

Status openReadart(DbmFile& readart, const std::string& quibDir, std::string* notice) {
    const std::string base = joinDir(quibDir, "readart");
    readart.setCacheSize(kReadartCacheSize);
    Status s = readart.open(base, DbmMode::ReadWrite, DbmLock::Exclusive);
    if (s.ok()) {
        // Opening reads only the directory.  Every block is read now, while
        // a damaged database can still be set aside: found later, the
        // damage would refuse every mark of the session, and every session
        // after it.
        DbmCursor cursor(readart);
        for (s = cursor.first(); s.ok() && cursor.valid(); s = cursor.next()) {
        }
        if (s.ok()) return s;
        (void)readart.close();
    }
    if (s.code() == StatusCode::Corrupt ||
        (s.code() == StatusCode::NotFound && (fileExists(base + ".pag") || fileExists(base + ".dir")))) {
        // A free suffix for both files: an earlier damaged pair set aside
        // may still hold marks worth recovering.
        std::string suffix = ".bad";
        for (int n = 1; fileExists(base + ".dir" + suffix) || fileExists(base + ".pag" + suffix); ++n)
            suffix = ".bad." + std::to_string(n);
        for (const char* ext : {".dir", ".pag"}) {
            std::string from = base + ext;
            if (fileExists(from) && ::rename(from.c_str(), (from + suffix).c_str()) != 0)
                return Status::ioError(errno, from + ": cannot set aside");
        }
        if (notice) *notice = s.message() + "; damaged readart set aside as " + base + ".*" + suffix;
    } else if (s.code() != StatusCode::NotFound) {
        return s;
    }
    return readart.create(base, DbmLock::Exclusive);
}

Result<std::size_t> pruneReadart(DbmFile& readart, DbmFile& history, const std::string& quibDir) {
    const std::string tmpBase = joinDir(quibDir, "readtmp");
    const std::string base = joinDir(quibDir, "readart");
    {
        // A history without a single entry was made empty at start-up, the
        // news database being missing (not mounted, say), or cannot be
        // read: it says nothing about what has expired, so nothing goes.
        DbmCursor probe(history);
        if (Status p = probe.first(); !p.ok() || !probe.valid()) {
            if (Status closed = readart.close(); !closed.ok()) return closed;
            return std::size_t(0);
        }
    }
    DbmFile readtmp;
    readtmp.setCacheSize(kReadartCacheSize);
    Status s = readtmp.create(tmpBase, DbmLock::Exclusive);
    std::size_t dropped = 0;
    bool copied = s.ok();
    if (copied) {
        DbmCursor cursor(readart);
        for (s = cursor.first(); s.ok() && cursor.valid(); s = cursor.next()) {
            auto held = history.fetch(cursor.key());
            // A history that cannot answer keeps the entry.
            if (held.ok() && !held->has_value()) {
                ++dropped;
                continue;
            }
            s = readtmp.store(cursor.key(), cursor.value());
            if (!s.ok()) break;
        }
        copied = s.ok();
        Status c = readtmp.close();
        if (copied && !c.ok()) {
            s = c;
            copied = false;
        }
    }
    Status closed = readart.close();
    if (s.ok()) s = closed;
    if (copied && dropped > 0 && closed.ok()) {
        // Each file is replaced whole.  A crash between the two renames
        // leaves a pair that openReadart finds damaged and sets aside.
        for (const char* ext : {".pag", ".dir"}) {
            std::string from = tmpBase + ext, to = base + ext;
            if (::rename(from.c_str(), to.c_str()) != 0 && s.ok()) s = Status::ioError(errno, to);
        }
    } else {
        for (const char* ext : {".dir", ".pag"}) ::unlink((tmpBase + ext).c_str());
    }
    if (!s.ok()) return s;
    return dropped;
}

}  // namespace quib
