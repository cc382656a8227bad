// Storing news.  Articles are gathered in batches; a batch is made durable
// in this order, so that a crash at any moment leaves nothing that points
// at something missing:
//   1. the spool records (appended to the day file, synced; a helper
//      thread has synced most of them while the batch was read);
//   2. the active file, when groups were added (replaced whole);
//   3. a journal of the batch's overview records (synced);
//   4. the history (a copy swapped in, see history_db.h);
//   5. the overview records and headers (written to every file, then all
//      files synced together);
//   6. the journal removed.
// A crash before 4 leaves spool bytes no history entry points at
// (harmless); after 4 the next run finds the journal and the batch's
// Message-IDs in the history and appends what the overview files lack.
#include "reader/import/news_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "reader/import/active_file.h"
#include "reader/import/folder_appender.h"
#include "reader/import/history_db.h"
#include "reader/import/message_header.h"
#include "reader/import/overview_tail.h"
#include "reader/import/spool_writer.h"
#include "reader/store/store.h"

namespace quib {
namespace {

constexpr std::size_t kBatchArticles = 50000;
constexpr std::size_t kBatchOverviewBytes = 16 << 20;
constexpr std::size_t kOpenOverviewFiles = 64;
constexpr std::string_view kJournalMagic = "QUIBJRN1";
constexpr std::string_view kJournalEnd = "END1";

std::string lowerCase(std::string_view s) {
    std::string out(s);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

void putU32(std::uint32_t n, std::string& out) {
    for (int i = 0; i < 4; ++i) out.push_back(char((n >> (8 * i)) & 0xff));
}

void putU64(std::uint64_t n, std::string& out) {
    for (int i = 0; i < 8; ++i) out.push_back(char((n >> (8 * i)) & 0xff));
}

bool getU32(std::string_view& in, std::uint32_t& n) {
    if (in.size() < 4) return false;
    n = 0;
    for (int i = 3; i >= 0; --i) n = n << 8 | std::uint8_t(in[std::size_t(i)]);
    in.remove_prefix(4);
    return true;
}

bool getU64(std::string_view& in, std::uint64_t& n) {
    if (in.size() < 8) return false;
    n = 0;
    for (int i = 7; i >= 0; --i) n = n << 8 | std::uint8_t(in[std::size_t(i)]);
    in.remove_prefix(8);
    return true;
}

Result<std::string> readWhole(const std::string& path, bool* missing) {
    *missing = false;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        if (errno == ENOENT) {
            *missing = true;
            return std::string();
        }
        return Status::ioError(errno, path + ": open");
    }
    std::string bytes;
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return Status::ioError(err, path + ": read");
        }
        if (n == 0) break;
        bytes.append(buf, std::size_t(n));
    }
    ::close(fd);
    return bytes;
}

// Replaces a file whole: a new file beside it (a hidden name of its own,
// so it can never be another group's file), synced, renamed over it.  Its
// bytes are `parts`, one after another.
Status replaceFile(const std::string& path, const std::vector<std::string_view>& parts) {
    std::size_t slash = path.rfind('/');
    std::string tmp = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    int fd = ::mkstemp(tmp.data());
    if (fd < 0) return Status::ioError(errno, tmp + ": create");
    ::fchmod(fd, 0644);
    Status s = writeAll(fd, parts, tmp);
    if (s.ok() && ::fsync(fd) != 0) s = Status::ioError(errno, tmp + ": fsync");
    if (::close(fd) != 0 && s.ok()) s = Status::ioError(errno, tmp + ": close");
    if (s.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) s = Status::ioError(errno, path + ": rename");
    if (!s.ok()) {
        ::unlink(tmp.c_str());
        return s;
    }
    return syncDirectoryOf(path);
}

Status replaceFile(const std::string& path, std::string_view bytes) {
    return replaceFile(path, std::vector<std::string_view>{bytes});
}

// The Message-ID line of the first record in `bytes`.
std::string firstRecordId(std::string_view bytes) {
    std::size_t p = 5;
    for (int i = 0; i < 2 && p <= bytes.size(); ++i) {
        p = bytes.find('\n', p);
        if (p == std::string_view::npos) return "";
        ++p;
    }
    std::size_t lf = bytes.find('\n', p);
    if (lf == std::string_view::npos) return "";
    return std::string(bytes.substr(p, lf - p));
}

// What is known of one group's overview file on disk, and the records of
// the open batch.
struct GroupState {
    std::string path;
    OverviewEncoder encoder;  // holds the file's subject and author tables
    bool headerWhole = false;
    bool hasRecords = false;
    OverviewRange range;
    std::uint32_t lastNumber = 0;
    std::uint64_t wholeEnd = 0;
    std::uint32_t next = 1;
    std::string pending;
    std::uint32_t pendingFirst = 0, pendingLast = 0;
};

// Reads what appending to the file needs.  A torn last record (a crash
// while appending) is cut off first, so that the tables read match what
// stays in the file.
Result<std::unique_ptr<GroupState>> loadGroup(const std::string& path, LockWait wait) {
    auto g = std::make_unique<GroupState>();
    g->path = path;
    bool missing = false;
    Result<std::string> bytes = readWhole(path, &missing);
    if (!bytes.ok()) return bytes.status();
    g->headerWhole = bytes->size() >= kOverviewHeaderSize;
    g->wholeEnd = overviewWholeEnd(*bytes);
    if (g->headerWhole && g->wholeEnd < bytes->size()) {
        int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
        if (fd < 0) return Status::ioError(errno, path + ": open");
        Status s = lockExclusive(fd, path, wait);
        if (s.ok() && ::ftruncate(fd, off_t(g->wholeEnd)) != 0)
            s = Status::ioError(errno, path + ": cut off a torn last record");
        if (s.ok() && ::fsync(fd) != 0) s = Status::ioError(errno, path + ": fsync");
        ::close(fd);
        if (!s.ok()) return s;
    }
    if (g->headerWhole) {
        OverviewReader reader;
        if (Status s = reader.open(path); !s.ok()) return s;
        while (std::optional<MessageSummary> m = reader.next()) {
            g->hasRecords = true;
            g->lastNumber = m->number;
        }
        g->range = reader.range();
        g->encoder = OverviewEncoder(reader);
    }
    std::uint32_t top = std::max(g->headerWhole ? g->range.maxArticleNum : 0, g->lastNumber);
    if (top == std::numeric_limits<std::uint32_t>::max())
        return Status::full(path + ": article numbers used up");
    g->next = top + 1;
    return g;
}

// Sets the header's maximum to the last record's number.
Status fixHeader(GroupState& g, LockWait wait) {
    int fd = ::open(g.path.c_str(), O_WRONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return Status::ioError(errno, g.path + ": open");
    Status s = lockExclusive(fd, g.path, wait);
    OverviewRange range{std::min(g.range.minArticleNum, g.lastNumber), g.lastNumber};
    std::string header = encodeOverviewHeader(range);
    if (s.ok() && ::pwrite(fd, header.data(), header.size(), 0) != ssize_t(header.size()))
        s = Status::ioError(errno, g.path + ": write header");
    if (s.ok() && ::fsync(fd) != 0) s = Status::ioError(errno, g.path + ": fsync");
    ::close(fd);
    if (s.ok()) g.range = range;
    return s;
}

// An append to an overview file that is written but not yet synced.
struct OverviewAppend {
    GroupState* group;
    int fd;
    std::uint64_t end;
    OverviewRange range;
    std::uint32_t last;
};

// Syncs the appends (several at a time), closes their files and takes
// their new state into the groups.  Every descriptor is closed, whatever
// fails.
Status finishAppends(std::vector<OverviewAppend>& appends) {
    std::vector<FileToSync> files;
    for (const OverviewAppend& a : appends) files.push_back({a.fd, a.group->path});
    Status s = syncFiles(files);
    for (const OverviewAppend& a : appends) {
        if (::close(a.fd) != 0 && s.ok()) s = Status::ioError(errno, a.group->path + ": close");
    }
    if (s.ok()) {
        for (const OverviewAppend& a : appends) {
            GroupState& g = *a.group;
            g.wholeEnd = a.end;
            g.headerWhole = true;
            g.hasRecords = true;
            g.range = a.range;
            g.lastNumber = a.last;
        }
    }
    appends.clear();
    return s;
}

// Writes `bytes` (records, the last one numbered `last`) to the end of the
// group's file, then sets its header; records the file already holds (a
// journal applied twice) are skipped.  The append is left to be synced by
// finishAppends; nothing is added to `appends` when there was nothing to
// write.
Status writeRecords(GroupState& g, std::string_view bytes, std::uint32_t last, LockWait wait,
                    std::vector<OverviewAppend>& appends) {
    std::size_t skip = g.hasRecords ? firstRecordAbove(bytes, g.lastNumber) : 0;
    bytes.remove_prefix(skip);
    if (bytes.size() < 5) {
        // All there already; a crash may still have kept the header from
        // being updated after the records were appended.
        if (!g.hasRecords || g.range.maxArticleNum == g.lastNumber) return Status();
        return fixHeader(g, wait);
    }
    std::uint32_t firstNew = recordNumber(bytes);
    int fd = ::open(g.path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (fd < 0) return Status::ioError(errno, g.path + ": open");
    Status s = lockExclusive(fd, g.path, wait);
    std::uint64_t at = g.headerWhole ? g.wholeEnd : 0;
    std::string newHeader;
    if (!g.headerWhole) newHeader = encodeOverviewHeader(OverviewRange{firstNew, firstNew});
    if (s.ok() && ::ftruncate(fd, off_t(at)) != 0) s = Status::ioError(errno, g.path + ": truncate");
    if (s.ok() && ::lseek(fd, off_t(at), SEEK_SET) < 0) s = Status::ioError(errno, g.path + ": seek");
    if (s.ok()) s = writeAll(fd, std::vector<std::string_view>{newHeader, bytes}, g.path);
    // One sync for records and header: should the header reach the disk
    // without the records, the journal puts the records back and the next
    // run corrects the header (see fixHeader).
    OverviewRange range{g.hasRecords ? g.range.minArticleNum : firstNew, last};
    std::string header = encodeOverviewHeader(range);
    if (s.ok() && ::pwrite(fd, header.data(), header.size(), 0) != ssize_t(header.size()))
        s = Status::ioError(errno, g.path + ": write header");
    if (!s.ok()) {
        ::close(fd);
        return s;
    }
    appends.push_back({&g, fd, at + newHeader.size() + bytes.size(), range, last});
    return Status();
}

// writeRecords and its sync, for one group.
Status applyRecords(GroupState& g, std::string_view bytes, std::uint32_t last, LockWait wait) {
    std::vector<OverviewAppend> appends;
    Status s = writeRecords(g, bytes, last, wait, appends);
    Status finished = finishAppends(appends);
    return s.ok() ? finished : s;
}

std::string safeHost(const std::string& host) {
    std::string out;
    for (char c : host) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
            c == '-')
            out.push_back(c);
    }
    return out.empty() ? "quib-import.invalid" : out;
}

}  // namespace

struct NewsWriter::Impl {
    std::string quibDir, overviewDir, spoolDir, journalPath, activePath;
    NewsOptions options;
    int importLockFd = -1;
    std::unique_ptr<HistoryDb> history;
    ActiveFile active;
    std::unordered_map<std::string, std::unique_ptr<GroupState>> groups;  // by lower-case group name
    std::unordered_map<const ActiveGroup*, GroupState*> stateOf;          // the same, by active entry
    SpoolWriter spool;
    std::size_t pendingArticles = 0;
    std::size_t pendingBytes = 0;
    Status failed;                                  // sticky: after a failed write nothing more is stored
    std::unordered_set<std::string> skippedGroups;  // lower-case names already reported
    // Reused by add() for each article.
    ArticleFields rewritten;  // of an article given a Message-ID
    std::vector<ActiveGroup*> targets;
    std::vector<GroupState*> states;
    std::vector<std::string> problems;
    std::uint64_t skippedFilings = 0;

    ~Impl() {
        history.reset();
        if (importLockFd >= 0) ::close(importLockFd);
    }

    // Overview files by the lower-case group name they could have been
    // made for (the name itself, or the name with ".N"), read once.
    std::optional<std::unordered_map<std::string, std::vector<std::string>>> overviewFiles;

    Result<GroupState*> group(const ActiveGroup& entry);
    std::uint32_t leftoverTop(const ActiveGroup& entry);
    Status recoverJournal();
    Status commit();
    std::string newMessageId(std::string_view article);
};

Result<GroupState*> NewsWriter::Impl::group(const ActiveGroup& entry) {
    if (auto known = stateOf.find(&entry); known != stateOf.end()) return known->second;
    std::string key = lowerCase(entry.name);
    auto it = groups.find(key);
    if (it != groups.end()) {
        stateOf.emplace(&entry, it->second.get());
        return it->second.get();
    }
    if (!isSafeFileName(entry.overviewFile))
        return Status::invalid("active: group " + entry.name + ": unusable overview file name \"" +
                               entry.overviewFile + "\"");
    Result<std::unique_ptr<GroupState>> g = loadGroup(joinDir(overviewDir, entry.overviewFile), options.wait);
    if (!g.ok()) return g.status();
    if (!(*g)->hasRecords) {
        // A group that starts afresh (added again after it left the active
        // file, say) goes on after the numbers its old files used: the
        // user's newsrc may still hold read ranges over those numbers, and
        // they must not cover its new articles.
        std::uint32_t top = leftoverTop(entry);
        if (top == std::numeric_limits<std::uint32_t>::max())
            return Status::full((*g)->path + ": article numbers used up (by an older overview file of " +
                                entry.name + ")");
        (*g)->next = std::max((*g)->next, top + 1);
    }
    GroupState* raw = g->get();
    groups.emplace(key, std::move(*g));
    stateOf.emplace(&entry, raw);
    return raw;
}

std::uint32_t NewsWriter::Impl::leftoverTop(const ActiveGroup& entry) {
    if (!overviewFiles) {
        overviewFiles.emplace();
        if (DIR* d = ::opendir(overviewDir.c_str())) {
            while (dirent* e = ::readdir(d)) {
                std::string name = e->d_name;
                if (name.empty() || name[0] == '.') continue;
                std::string key = lowerCase(name);
                (*overviewFiles)[key].push_back(name);
                std::size_t dot = key.rfind('.');
                if (dot != std::string::npos && dot > 0 && dot + 1 < key.size() &&
                    key.find_first_not_of("0123456789", dot + 1) == std::string::npos)
                    (*overviewFiles)[key.substr(0, dot)].push_back(name);
            }
            ::closedir(d);
        }
    }
    auto it = overviewFiles->find(lowerCase(entry.name));
    if (it == overviewFiles->end()) return 0;
    std::uint32_t top = 0;
    for (const std::string& file : it->second) {
        // Only files no group of the active file uses: those are another
        // group's numbers.
        bool used = false;
        for (const auto& g : active.groups()) used = used || equalsIgnoreCase(g->overviewFile, file);
        std::string path = joinDir(overviewDir, file);
        struct stat st;
        if (used || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
        OverviewReader reader;
        if (!reader.open(path).ok()) continue;
        top = std::max(top, reader.range().maxArticleNum);
        OverviewRecord record;
        while (reader.nextRecord(record)) top = std::max(top, record.number);
    }
    return top;
}

// Made from the article's bytes, so that importing the same article again
// finds it in the history instead of storing it twice.
std::string NewsWriter::Impl::newMessageId(std::string_view article) {
    std::uint64_t a = 0xcbf29ce484222325ull, b = 0x84222325cbf29ce4ull;
    for (unsigned char c : article) {
        a = (a ^ c) * 0x100000001b3ull;
        b = (b ^ c) * 0x100000001b3ull + 0x9e3779b97f4a7c15ull;
    }
    char hex[33];
    std::snprintf(hex, sizeof hex, "%016llx%016llx", (unsigned long long)a, (unsigned long long)b);
    return std::string("import.") + hex + "@" + safeHost(options.host);
}

Status NewsWriter::Impl::commit() {
    if (!failed.ok()) return failed;
    if (Status s = spool.sync(); !s.ok()) return failed = s;
    if (active.changed()) {
        if (Status s = replaceFile(activePath, active.format()); !s.ok()) return failed = s;
        active.markSaved();
    }
    // The journal is written from the groups' pending records as they are,
    // each chunk after its framing, so that they are not copied again.
    std::string framing;
    std::vector<std::pair<std::size_t, const std::string*>> chunks;  // framing offset, records
    for (auto& [name, g] : groups) {
        if (g->pending.empty()) continue;
        chunks.emplace_back(framing.size(), &g->pending);
        std::string file = g->path.substr(overviewDir.size() + 1);
        putU32(std::uint32_t(file.size()), framing);
        framing += file;
        putU32(g->pendingFirst, framing);
        putU32(g->pendingLast, framing);
        putU64(g->pending.size(), framing);
    }
    bool anyRecords = !chunks.empty();
    if (anyRecords) {
        std::vector<std::string_view> journal{kJournalMagic};
        for (std::size_t i = 0; i < chunks.size(); ++i) {
            std::size_t end = i + 1 < chunks.size() ? chunks[i + 1].first : framing.size();
            journal.push_back(std::string_view(framing).substr(chunks[i].first, end - chunks[i].first));
            journal.push_back(*chunks[i].second);
        }
        journal.push_back(kJournalEnd);
        if (Status s = replaceFile(journalPath, journal); !s.ok()) return failed = s;
    }
    if (Status s = history->commit(); !s.ok()) return failed = s;
    // The overview files are written first and synced together, a bounded
    // number of open files at a time.
    std::vector<OverviewAppend> appends;
    std::vector<GroupState*> written;
    for (auto& [name, g] : groups) {
        if (g->pending.empty()) continue;
        Status s = writeRecords(*g, g->pending, g->pendingLast, options.wait, appends);
        written.push_back(g.get());
        if (s.ok() && appends.size() >= kOpenOverviewFiles) s = finishAppends(appends);
        if (!s.ok()) {
            (void)finishAppends(appends);  // closes them; the journal still has every record
            return failed = s;
        }
    }
    if (Status s = finishAppends(appends); !s.ok()) return failed = s;
    for (GroupState* g : written) g->pending.clear();
    if (anyRecords) ::unlink(journalPath.c_str());
    pendingArticles = 0;
    pendingBytes = 0;
    return Status();
}

Status NewsWriter::Impl::recoverJournal() {
    bool missing = false;
    Result<std::string> bytes = readWhole(journalPath, &missing);
    if (!bytes.ok()) return bytes.status();
    if (missing) return Status();
    std::string_view in = *bytes;
    struct Chunk {
        std::string file;
        std::string_view records;
        std::uint32_t last;
    };
    std::vector<Chunk> chunks;
    bool whole = in.substr(0, kJournalMagic.size()) == kJournalMagic && in.ends_with(kJournalEnd);
    if (whole) {
        in.remove_prefix(kJournalMagic.size());
        in.remove_suffix(kJournalEnd.size());
        while (!in.empty()) {
            std::uint32_t nameSize = 0, first = 0;
            std::uint64_t size = 0;
            if (!getU32(in, nameSize) || nameSize > in.size()) {
                whole = false;
                break;
            }
            Chunk c{std::string(in.substr(0, nameSize)), {}, 0};
            in.remove_prefix(nameSize);
            if (!getU32(in, first) || !getU32(in, c.last) || !getU64(in, size) || size > in.size() ||
                !isSafeFileName(c.file)) {
                whole = false;
                break;
            }
            c.records = in.substr(0, std::size_t(size));
            in.remove_prefix(std::size_t(size));
            chunks.push_back(c);
        }
    }
    // The batch reached the history only when its Message-IDs are there;
    // otherwise it never happened and the journal is dropped.
    bool committed = false;
    if (whole && !chunks.empty() && !chunks[0].records.empty()) {
        std::string id = firstRecordId(chunks[0].records);
        Result<std::optional<HistoryEntry>> v = history->fetch(id);
        history->abandon();
        if (!v.ok()) return v.status();
        committed = v->has_value();
    }
    if (committed) {
        for (const Chunk& c : chunks) {
            Result<std::unique_ptr<GroupState>> g = loadGroup(joinDir(overviewDir, c.file), options.wait);
            if (!g.ok()) return g.status();
            if (Status s = applyRecords(**g, c.records, c.last, options.wait); !s.ok()) return s;
        }
    }
    ::unlink(journalPath.c_str());
    return Status();
}

NewsWriter::NewsWriter(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
NewsWriter::~NewsWriter() {
    if (impl_ && impl_->history) impl_->history->abandon();
}

Result<std::unique_ptr<NewsWriter>> NewsWriter::open(const std::string& quibDir, const NewsOptions& options) {
    auto impl = std::make_unique<Impl>();
    impl->quibDir = quibDir;
    impl->overviewDir = quibDir + "/overview";
    impl->spoolDir = quibDir + "/news";
    impl->journalPath = quibDir + "/import.journal";
    impl->activePath = quibDir + "/active";
    impl->options = options;
    Result<int> lock = lockImport(quibDir, options.wait);
    if (!lock.ok()) return lock.status();
    impl->importLockFd = *lock;
    Result<std::unique_ptr<HistoryDb>> history = HistoryDb::open(quibDir, options.wait);
    if (!history.ok()) return history.status();
    impl->history = std::move(*history);
    if (Status s = impl->recoverJournal(); !s.ok()) return s;
    Result<ActiveFile> active = ActiveFile::read(impl->activePath);
    if (!active.ok()) return active.status();
    impl->active = std::move(*active);
    return std::unique_ptr<NewsWriter>(new NewsWriter(std::move(impl)));
}

void readArticleFields(std::string_view article, ArticleFields& fields) {
    enum Field { kMessageId, kNewsgroups, kSubject, kFrom, kReferences, kFields };
    static constexpr std::string_view kNames[kFields] = {"Message-ID", "Newsgroups", "Subject", "From",
                                                         "References"};
    std::optional<std::string_view> values[kFields];
    headerValues(article, kNames, values);
    fields.messageId = values[kMessageId] ? messageIdOf(*values[kMessageId]) : std::nullopt;
    fields.newsgroups = values[kNewsgroups];
    newsgroupsOf(values[kNewsgroups].value_or(""), fields.groupNames);
    if (values[kSubject])
        fields.subject = normalizeSubject(*values[kSubject]);
    else
        fields.subject.clear();
    fields.author = authorName(values[kFrom].value_or(""));
    fields.references = referencesOf(values[kReferences].value_or(""));
}

Status NewsWriter::flushSpool() {
    Impl& w = *impl_;
    // Even after a failure: the helper may still be writing borrowed bytes.
    Status s = w.spool.flush();
    if (!w.failed.ok()) return w.failed;
    if (!s.ok()) return w.failed = s;
    return Status();
}

Result<NewsOutcome> NewsWriter::add(std::string_view article, ArticleBytes bytes, const ArticleFields& given,
                                    std::string_view areaGroup) {
    Impl& w = *impl_;
    if (!w.failed.ok()) return w.failed;
    const ArticleFields* fields = &given;
    std::string withId, generatedId;
    std::optional<std::string_view> id = fields->messageId;
    if (!id) {
        // No usable Message-ID: the article gets one, in its stored header
        // too, so that the reader's lookups find it.
        generatedId = w.newMessageId(article);
        id = generatedId;
        withId = withHeaderLine(article, "Message-ID", "Message-ID: <" + generatedId + ">\n");
        article = withId;
        bytes = ArticleBytes::Copied;
        readArticleFields(article, w.rewritten);
        fields = &w.rewritten;
    }
    Result<std::optional<HistoryEntry>> known = w.history->fetch(*id);
    if (!known.ok()) return w.failed = known.status();
    if (known->has_value()) return NewsOutcome::Duplicate;

    // The groups it is filed in: the SOUP area's own group (added when
    // missing), then those of Newsgroups that exist (or, with
    // --new-groups, that can be added).  Names that cannot be groups are
    // passed over.
    const std::optional<std::string_view> newsgroups = fields->newsgroups;
    std::vector<ActiveGroup*>& targets = w.targets;
    targets.clear();
    auto exists = [&](const std::string& file) {
        struct stat st;
        return ::lstat(joinDir(w.overviewDir, file).c_str(), &st) == 0;
    };
    auto target = [&](std::string_view name, bool addMissing) {
        ActiveGroup* g = w.active.find(name);
        if (g == nullptr && addMissing) g = w.active.add(name, exists);
        if (g == nullptr) return false;
        for (ActiveGroup* t : targets) {
            if (t == g) return true;
        }
        targets.push_back(g);
        return true;
    };
    if (!areaGroup.empty() && !target(areaGroup, true))
        return Status::invalid("area \"" + std::string(areaGroup) + "\" is not a usable newsgroup name");
    for (std::string_view g : fields->groupNames) target(g, w.options.addNewGroups);
    // A group whose active line names an overview file we may not use is
    // passed over, and the rest of the import goes on.
    std::erase_if(targets, [&](const ActiveGroup* g) {
        if (isSafeFileName(g->overviewFile)) return false;
        ++w.skippedFilings;
        if (w.skippedGroups.insert(lowerCase(g->name)).second)
            w.problems.push_back(w.activePath + ": group " + g->name + ": unusable overview file name \"" +
                                 g->overviewFile + "\"; its articles are not filed there");
        return true;
    });
    if (targets.empty()) return NewsOutcome::NoGroup;
    if (article.size() > std::size_t(std::numeric_limits<std::int32_t>::max()))
        return Status::invalid("article too large for a spool record");

    if (!w.spool.isOpen()) {
        if (Status s = w.spool.open(spoolPath(w.spoolDir, std::uint32_t(w.options.now)), w.options.wait);
            !s.ok())
            return w.failed = s;
    }
    if (w.spool.size() + 4 + article.size() > std::numeric_limits<std::uint32_t>::max())
        return w.failed = Status::full(w.spool.path() + ": spool file full (4 GB)");
    std::uint8_t flags = newsgroups && newsgroups->find(',') != std::string::npos ? kCrossPosted : 0;
    const std::string& subjectText = fields->subject;
    const std::string& author = fields->author;
    const std::string& references = fields->references;
    std::vector<GroupState*>& states = w.states;
    states.clear();
    for (ActiveGroup* target : targets) {
        Result<GroupState*> g = w.group(*target);
        if (!g.ok()) return w.failed = g.status();
        (*g)->encoder.prefetch(subjectText, author);  // ready by the time the spool and history are done
        states.push_back(*g);
    }

    HistoryEntry where{std::uint32_t(w.spool.size()), std::uint32_t(w.options.now)};
    if (Status s = w.spool.append(article, bytes); !s.ok()) return w.failed = s;
    if (Status s = w.history->store(*id, where); !s.ok()) return w.failed = s;
    for (GroupState* g : states) {
        GroupState& state = *g;
        if (state.next == 0) return w.failed = Status::full(state.path + ": article numbers used up");
        std::uint32_t number = state.next++;
        if (state.pending.empty()) state.pendingFirst = number;
        state.pendingLast = number;
        std::size_t before = state.pending.size();
        state.encoder.encodeTo(state.pending, number, flags, subjectText, author, *id, references);
        w.pendingBytes += state.pending.size() - before;
    }
    if (++w.pendingArticles >= kBatchArticles || w.pendingBytes >= kBatchOverviewBytes) {
        if (Status s = w.commit(); !s.ok()) return s;
    }
    return NewsOutcome::Stored;
}

Status NewsWriter::commit() { return impl_->commit(); }

std::vector<std::string> NewsWriter::takeProblems() { return std::exchange(impl_->problems, {}); }

std::uint64_t NewsWriter::skippedFilings() const { return impl_->skippedFilings; }

Result<NewsWriter::ExpireReport> NewsWriter::expire() {
    Impl& w = *impl_;
    if (Status s = w.commit(); !s.ok()) return s;
    ExpireReport report;
    const std::uint64_t now = std::uint64_t(w.options.now);
    std::uint64_t horizon = 0;
    bool historyExpires = !w.active.groups().empty();
    for (const auto& group : w.active.groups()) {
        const ActiveGroup& e = *group;
        horizon = std::max<std::uint64_t>(horizon, std::max(e.expireSeconds, e.maxExpireSeconds));
        // 0 days keeps a group's articles for good (and so the history).
        if (e.expireSeconds == 0) historyExpires = false;
        if (e.expireSeconds == 0 || !isSafeFileName(e.overviewFile)) continue;
        std::string path = joinDir(w.overviewDir, e.overviewFile);
        OverviewReader reader;
        if (Status s = reader.open(path); !s.ok()) {
            if (s.code() == StatusCode::NotFound) continue;
            return s;
        }
        OverviewEncoder encoder;
        std::string kept;
        std::uint32_t firstKept = 0, lastNumber = 0;
        std::uint64_t dropped = 0;
        while (std::optional<MessageSummary> m = reader.next()) {
            lastNumber = m->number;
            std::optional<HistoryEntry> v;
            if (m->messageId) {
                Result<std::optional<HistoryEntry>> got = w.history->fetch(*m->messageId);
                if (!got.ok()) return got.status();
                v = *got;
            }
            if (!v || now >= std::uint64_t(v->arrivalTime) + e.expireSeconds) {
                ++dropped;
                continue;
            }
            if (kept.empty()) firstKept = m->number;
            kept += encoder.encode(m->number, m->flags & kCrossPosted, m->subject.view(), m->author.view(),
                                   *m->messageId, m->references.value_or(""));
        }
        OverviewRange range = reader.range();
        reader.close();
        if (dropped == 0) continue;
        std::uint32_t maxNum = std::max(range.maxArticleNum, lastNumber);
        std::string out =
            encodeOverviewHeader(OverviewRange{kept.empty() ? maxNum : firstKept, maxNum}) + kept;
        if (Status s = replaceFile(path, out); !s.ok()) return s;
        report.recordsDropped += dropped;
        w.groups.erase(lowerCase(e.name));  // its file changed under the cached state
        w.stateOf.clear();
    }
    w.history->abandon();
    if (!historyExpires) return report;

    std::unordered_map<std::uint32_t, bool> days;
    Status s = w.history->rebuild([&](std::string_view, HistoryEntry v) {
        bool keep = now < std::uint64_t(v.arrivalTime) + horizon;
        if (keep) {
            days[spoolDay(v.arrivalTime)] = true;
        } else {
            ++report.historyRemoved;
        }
        return keep;
    });
    if (!s.ok()) return s;
    if (DIR* d = ::opendir(w.spoolDir.c_str())) {
        std::vector<std::string> doomed;
        while (dirent* ent = ::readdir(d)) {
            std::string_view name = ent->d_name;
            std::uint32_t day = 0;
            auto [end, ec] = std::from_chars(name.data(), name.data() + name.size(), day);
            if (ec != std::errc() || end != name.data() + name.size() || name.empty()) continue;
            if (std::to_string(day) != name) continue;  // only names we would have made
            if (!days.count(day)) doomed.emplace_back(name);
        }
        ::closedir(d);
        for (const std::string& name : doomed) {
            if (::unlink(joinDir(w.spoolDir, name).c_str()) == 0) ++report.spoolFilesRemoved;
        }
    }
    return report;
}

}  // namespace quib
