/*
 * Checks a news database without changing it and returns one line per problem found.
 * checkNewsDatabase takes the import lock first, so no import runs during the check, and it notes
 * anything an interrupted import left behind. It then walks the history, using checkRecord and a
 * SpoolFiles cache to confirm that each entry's spool record holds that Message-ID, and it looks
 * each key up again. Next it reads the overview files named in the active list, checking their
 * whole length, record order, header range and that their Message-IDs are in the history. The
 * history stays open through that pass for those lookups, and it is closed with the lock at the
 * end.
 */
#include "reader/import/news_check.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <map>

#include "reader/import/active_file.h"
#include "reader/import/history_db.h"
#include "reader/import/message_header.h"
#include "reader/import/overview_tail.h"
#include "reader/store/store.h"

namespace quib {
namespace {

// Uses lstat, so a symbolic link counts as present even when its target is gone.
bool exists(const std::string& path) {
    struct stat st;
    return ::lstat(path.c_str(), &st) == 0;
}

// fd stays -1 when the spool file could not be opened; size stays 0 if fstat failed, which makes
// every offset in that file look past the end.
struct SpoolFile {
    int fd = -1;
    std::uint64_t size = 0;
};

// Spool files opened once each while the history is walked.
class SpoolFiles {
  public:
    explicit SpoolFiles(std::string dir) : dir_(std::move(dir)) {}
    ~SpoolFiles() {
        for (auto& [day, f] : files_) {
            if (f.fd >= 0) ::close(f.fd);
        }
    }
    // A failed open is cached as fd -1 too, so a missing file is tried once and every entry
    // pointing at it is reported as missing. The returned reference stays valid across later calls
    // because std::map does not move its nodes. O_NOFOLLOW makes a symbolic link at the spool path
    // fail to open.
    const SpoolFile& get(std::uint32_t day) {
        auto it = files_.find(day);
        if (it != files_.end()) return it->second;
        SpoolFile f;
        f.fd = ::open(path(day).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        struct stat st;
        if (f.fd >= 0 && ::fstat(f.fd, &st) == 0) f.size = std::uint64_t(st.st_size);
        return files_.emplace(day, f).first->second;
    }
    std::string path(std::uint32_t day) const { return dir_ + "/" + std::to_string(day); }

  private:
    std::string dir_;
    std::map<std::uint32_t, SpoolFile> files_;
};

// What is wrong with the record the history value points at, or "".
std::string checkRecord(SpoolFiles& spool, std::string_view id, HistoryEntry v) {
    // Each spool record is a 4-byte little-endian length followed by that many bytes; the arrival
    // time picks the day file and the offset the record.
    std::uint32_t day = spoolDay(v.arrivalTime);
    const SpoolFile& f = spool.get(day);
    std::string where = spool.path(day);
    if (f.fd < 0) return where + ": missing";
    // Example: in a 100-byte file offset 97 fails, since 97 + 4 = 101 > 100. The sum is done in 64
    // bits, so a large offset cannot wrap.
    if (std::uint64_t(v.offset) + 4 > f.size)
        return where + ": offset " + std::to_string(v.offset) + " past the end";
    unsigned char word[4];
    if (::pread(f.fd, word, 4, off_t(v.offset)) != 4) return where + ": read error";
    std::int32_t length = std::int32_t(std::uint32_t(word[0]) | std::uint32_t(word[1]) << 8 |
                                       std::uint32_t(word[2]) << 16 | std::uint32_t(word[3]) << 24);
    // A length that is zero, that is negative as a signed word, or that reaches past the file is
    // refused: offset 0 with length 200 in a 100-byte file gives 204 > 100.
    if (length <= 0 || std::uint64_t(v.offset) + 4 + std::uint64_t(length) > f.size)
        return where + ": offset " + std::to_string(v.offset) + ": bad record length";
    // The header is read a chunk at a time until its Message-ID field (or
    // its end) is behind us, however long it is.
    HeaderFieldScanner scanner("Message-ID");
    // A header larger than one chunk is fed to the scanner in pieces.
    std::string chunk(std::size_t(1) << 16, '\0');
    const std::uint64_t end = std::uint64_t(v.offset) + 4 + std::uint64_t(length);
    for (std::uint64_t at = std::uint64_t(v.offset) + 4; at < end;) {
        std::size_t want = std::size_t(std::min<std::uint64_t>(chunk.size(), end - at));
        ssize_t n = ::pread(f.fd, chunk.data(), want, off_t(at));
        // A file that shrank after fstat returns 0 here; stopping keeps the loop from spinning
        // with at unchanged.
        if (n <= 0) return where + ": read error";
        at += std::uint64_t(n);
        // A false result from feed means the scanner needs no more input, so the rest of the
        // record is not read.
        if (!scanner.feed(std::string_view(chunk).substr(0, std::size_t(n)))) break;
    }
    std::optional<std::string> value = scanner.value();
    // The ID taken from the field must equal the history key exactly; a missing or unusable field
    // is reported as "no Message-ID".
    std::optional<std::string_view> stored = value ? messageIdOf(*value) : std::nullopt;
    if (!stored || *stored != id)
        return where + ": offset " + std::to_string(v.offset) + ": record holds " +
               (stored ? "<" + std::string(*stored) + ">" : std::string("no Message-ID"));
    return "";
}

}  // namespace

// When the import lock cannot be had, its message is the only line returned. Otherwise the lock is
// held until the end, so no import changes files during the check.
std::vector<std::string> checkNewsDatabase(const std::string& quibDir, LockWait wait) {
    std::vector<std::string> problems;
    Result<int> lock = lockImport(quibDir, wait);
    if (!lock.ok()) {
        problems.push_back(lock.status().message());
        return problems;
    }
    // Interrupted imports are only reported here, not finished, since the check changes nothing.
    if (historyNeedsRecovery(quibDir))
        problems.push_back(quibDir +
                           "/history: an interrupted import left a copy; the next import finishes it");
    if (exists(quibDir + "/import.journal"))
        problems.push_back(quibDir +
                           "/import.journal: overview records of an interrupted import are waiting; "
                           "the next import adds them");

    DbmFile history;
    history.setCacheSize(509);
    std::string base = quibDir + "/history";
    bool haveHistory = false;
    struct stat pag;
    bool hasPag = ::stat((base + ".pag").c_str(), &pag) == 0;
    // There are three cases. With no .pag and no .dir, nothing was ever imported and there is no
    // problem. A .pag of at most one block with no .dir is a half-created database. Anything else
    // must open. Only the last case sets haveHistory, so overview Message-IDs are checked against
    // the history only then.
    if (!hasPag && !exists(base + ".dir")) {
        // A database nothing was imported into yet.
    } else if (hasPag && !exists(base + ".dir") && pag.st_size <= off_t(kDbmBlockSize)) {
        problems.push_back(base + ": its creation was interrupted; the next import finishes it");
    } else if (Status s = history.open(base, DbmMode::ReadOnly, DbmLock::Shared); !s.ok()) {
        problems.push_back(s.message());
    } else {
        haveHistory = true;
        SpoolFiles spool(quibDir + "/news");
        DbmCursor cursor(history);
        Status walk = cursor.first();
        // A cursor error ends the walk and is reported once after it.
        while (walk.ok() && cursor.valid()) {
            std::string id(cursor.key().view());
            std::optional<HistoryEntry> v = decodeHistoryValue(cursor.value().view());
            if (!v) {
                problems.push_back(base + ": <" + id + ">: value is not 8 bytes");
            } else if (std::string bad = checkRecord(spool, id, *v); !bad.empty()) {
                problems.push_back(base + ": <" + id + ">: " + bad);
            }
            // Each key the walk finds is looked up again through the dbm; a key the lookup misses
            // is reported even when its record was fine.
            Result<std::optional<Datum>> again = history.fetch(Datum(id));
            if (!again.ok() || !*again)
                problems.push_back(base + ": <" + id + ">: not found through the directory");
            walk = cursor.next();
        }
        if (!walk.ok()) problems.push_back(walk.message());
    }

    std::string activePath = quibDir + "/active";
    Result<ActiveFile> active = ActiveFile::read(activePath);
    if (!active.ok()) problems.push_back(active.status().message());
    // With an unreadable active file the loop runs over an empty list, and the history results
    // still stand.
    const ActiveList none;
    for (const auto& group : active.ok() ? active->groups() : none) {
        const ActiveGroup& e = *group;
        // A name that is not a safe file name is reported and never opened, so nothing outside
        // overview/ is read.
        if (!isSafeFileName(e.overviewFile)) {
            problems.push_back(activePath + ": group " + e.name + ": unusable overview file name");
            continue;
        }
        std::string path = joinDir(quibDir + "/overview", e.overviewFile);
        std::string bytes;
        // The whole file is read into memory; "e" opens it close-on-exec (a glibc extension).
        if (std::FILE* f = std::fopen(path.c_str(), "rbe")) {
            char buf[1 << 16];
            std::size_t n;
            while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
            std::fclose(f);
        } else {
            continue;  // no overview file: an empty group
        }
        if (bytes.size() < kOverviewHeaderSize) {
            problems.push_back(path + ": shorter than its header");
            continue;
        }
        // overviewWholeEnd is where the last whole record ends. A smaller end means a torn tail:
        // an 8-byte header plus one record that lost 3 bytes gives end 8.
        if (std::uint64_t end = overviewWholeEnd(bytes); end < bytes.size())
            problems.push_back(path + ": offset " + std::to_string(end) + ": last record cut short");
        // The file is read a second time through OverviewReader, which returns the records one at
        // a time.
        OverviewReader reader;
        if (Status s = reader.open(path); !s.ok()) {
            problems.push_back(s.message());
            continue;
        }
        std::uint32_t first = 0, last = 0;
        std::uint64_t records = 0, notInHistory = 0;
        std::string firstMissing;
        while (std::optional<MessageSummary> m = reader.next()) {
            // Numbers must strictly increase, so an equal number also counts as out of order.
            if (records > 0 && m->number <= last)
                problems.push_back(path + ": article " + std::to_string(m->number) + " out of order");
            if (records++ == 0) first = m->number;
            last = m->number;
            bool found = false;
            // A record with no Message-ID or an empty one counts as not in the history. Only the
            // first missing ID is named, alongside the total.
            if (haveHistory && m->messageId && !m->messageId->empty()) {
                Result<std::optional<Datum>> v = history.fetch(Datum(*m->messageId));
                found = v.ok() && v->has_value();
            }
            if (!found && notInHistory++ == 0) firstMissing = m->messageId.value_or("");
        }
        OverviewRange range = reader.range();
        if (notInHistory > 0)
            problems.push_back(path + ": " + std::to_string(notInHistory) +
                               " record(s) whose Message-ID is not in the history, first <" + firstMissing +
                               ">");
        // The header's maximum must equal the last number, while its minimum may lie below the
        // first: header 1-3 over records 2-3 passes, header 1-9 over records 1-2 does not.
        if (records > 0 && (range.maxArticleNum != last || range.minArticleNum > first))
            problems.push_back(path + ": header says " + std::to_string(range.minArticleNum) + "-" +
                               std::to_string(range.maxArticleNum) + ", records run " +
                               std::to_string(first) + "-" + std::to_string(last));
    }
    if (haveHistory) {
        if (Status s = history.close(); !s.ok()) problems.push_back(s.message());
    }
    ::close(*lock);
    return problems;
}

}  // namespace quib
