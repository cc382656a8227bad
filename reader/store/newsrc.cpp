/*
 * Keeps a user's read marks for each newsgroup and reads and writes them as the newsrc file. Each
 * nrcgroup takes its article range from its overview file header and holds one bit per number in
 * that range. For cross-posted articles it also uses the readart database, so that reading one in
 * one group marks it read in the others. Newsrc::load reads the whole file and parse builds the
 * groups in file order, matching names against the active list. Lines for unknown groups are kept
 * as they stand. format writes the groups back; save backs up the old file, then writes a
 * temporary and renames it into place. byName_ must follow groups_ through append, insertBefore
 * and remove.
 */
#include "reader/store/newsrc.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>

#include "reader/store/dbm.h"
#include "reader/store/formats.h"
#include "reader/store/overview.h"

namespace quib {

namespace {

// Writes the whole buffer, fsyncs it and closes it. On any failure the partly written file is
// unlinked, so the caller never renames a short file into place. Writes that stop early are
// resumed from where they stopped.
Status writeFileDurably(const std::string& path, std::string_view bytes, mode_t mode) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return Status::ioError(errno, path);
    Status s;
    // Exactly the mode asked for, whatever the umask says.
    if (::fchmod(fd, mode) != 0) s = Status::ioError(errno, path);
    const char* p = bytes.data();
    std::size_t left = bytes.size();
    while (left > 0 && s.ok()) {
        ssize_t n = ::write(fd, p, left);
        // Interrupted before anything was written: p and left are unchanged, so the same write is
        // retried.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            s = Status::ioError(errno, path);
            break;
        }
        p += n;
        left -= std::size_t(n);
    }
    // The data must be on disk before a rename makes this file the newsrc, or a crash could leave
    // an empty newsrc.
    if (s.ok() && ::fsync(fd) != 0) s = Status::ioError(errno, path);
    if (::close(fd) != 0 && s.ok()) s = Status::ioError(errno, path);
    // A file that failed here may be short or not synced, so it is removed rather than left for a
    // later rename.
    if (!s.ok()) ::unlink(path.c_str());
    return s;
}

// Makes a completed rename durable. It does its best and ignores errors, since the new file is
// already complete under its name.
void syncDirectory(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    (void)::fsync(fd);
    ::close(fd);
}

// The file's bytes; nullopt with *error set (ENOENT when it is missing)
// when it cannot be read whole.
std::optional<std::string> readWholeFile(const std::string& path, int* error = nullptr) {
    // The "e" flag opens the file close-on-exec.
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (!f) {
        if (error) *error = errno;
        return std::nullopt;
    }
    std::string text;
    char buf[65536];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) text.append(buf, n);
    const bool failed = std::ferror(f) != 0;
    // Saved before fclose, which may change errno. If ferror is set with errno 0, EIO is reported
    // instead.
    const int err = errno;
    std::fclose(f);
    if (failed) {
        if (error) *error = err != 0 ? err : EIO;
        return std::nullopt;
    }
    return text;
}

// Leading decimal digits at pos, saturating at 32 bits.
std::optional<std::uint32_t> parseNumber(std::string_view text, std::size_t& pos) {
    while (pos < text.size() && (text[pos] == ' ' || text[pos] == '\t')) ++pos;
    // Blanks are skipped first. For " 42,3" at pos 0 this returns 42 with pos left on ','.
    // "99999999999" saturates to 4294967295.
    if (pos >= text.size() || text[pos] < '0' || text[pos] > '9') return std::nullopt;
    std::uint64_t n = 0;
    while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9')
        n = std::min<std::uint64_t>(n * 10 + std::uint64_t(text[pos++] - '0'), UINT32_MAX);
    return std::uint32_t(n);
}

}  // namespace

nrcgroup::nrcgroup(ActiveGroup* group, const std::string& overviewPath, DbmFile* readart)
    : group_(group), overviewPath_(overviewPath), readart_(readart) {
    if (!overviewPath.empty()) {
        std::FILE* f = std::fopen(overviewPath.c_str(), "rbe");
        // Damaged until proven otherwise when the file opened, or when it failed to open for any
        // reason but ENOENT. A missing file leaves a clean, empty 0..0 group.
        headerDamaged_ = f != nullptr || errno != ENOENT;
        if (f) {
            (void)::flock(fileno(f), LOCK_SH | LOCK_NB);
            // Asks for one byte past the header. If exactly the header size comes back, no record
            // follows, so the group is empty.
            unsigned char header[kOverviewHeaderSize + 1];
            std::size_t got = std::fread(header, 1, sizeof header, f);
            if (got >= kOverviewHeaderSize) {
                OverviewRange range = decodeOverviewHeader(header);
                min_ = range.minArticleNum;
                max_ = range.maxArticleNum;
                empty_ = got == kOverviewHeaderSize || min_ > max_;
                // A header read whole is damaged only when min exceeds max. A short read (or a
                // directory, which fread cannot read) leaves the flag true.
                headerDamaged_ = min_ > max_;
            }
            std::fclose(f);
        }
    }
    // Example: 1..1000000 spans 999999, which is at least 524248, so min_ becomes 1000000 - 524247
    // = 475753.
    if (min_ <= max_ && max_ - min_ >= MAX_ARTNUM_RANGE) {
        min_ = max_ - (MAX_ARTNUM_RANGE - 1);  // keep the newest articles
        clipped_ = true;
    }
    // For min_ > max_ no bits are needed, and isMarked and mark reject every number, since each n
    // is either below min_ or above max_.
    std::size_t bits = min_ <= max_ ? std::size_t(max_ - min_) + 1 : 0;
    // bits/8+1 bytes always holds bit bits-1; for 0..0 it is one byte.
    bitmap_.assign(bits / 8 + 1, 0);
}

bool nrcgroup::isMarked(std::uint32_t n) const {
    if (n < min_ || n > max_) return false;
    std::uint32_t i = n - min_;
    return (bitmap_[i / 8] >> (i % 8)) & 1;
}

void nrcgroup::mark(std::uint32_t n, bool read) {
    // Numbers outside the range are dropped silently; parse relies on this to discard expired
    // numbers.
    if (n < min_ || n > max_) return;
    std::uint32_t i = n - min_;
    if (read)
        bitmap_[i / 8] |= std::uint8_t(1u << (i % 8));
    else
        bitmap_[i / 8] &= std::uint8_t(~(1u << (i % 8)));
}

void nrcgroup::markRange(std::uint32_t first, std::uint32_t last) {
    // The loop variable is 64-bit so that hi = UINT32_MAX ends the loop instead of wrapping.
    // Clamping means "1-4294967295" walks only min_..max_. A reversed range gives lo > hi and
    // marks nothing.
    std::uint64_t lo = std::max(first, min_), hi = std::min(last, max_);
    for (std::uint64_t n = lo; n <= hi; ++n) mark(std::uint32_t(n), true);
}

bool nrcgroup::isRead(const MessageSummary& summary) {
    if (isMarked(summary.number)) return true;
    if (!readart_ || !readart_->isOpen() || !summary.messageId || summary.messageId->empty()) return false;
    auto found = readart_->fetch(*summary.messageId);
    // A readart hit is copied into the bitmap so later lookups of this number do not touch the
    // database.
    if (!found.ok() || !found->has_value()) return false;  // a damaged readart reads as "not read"
    mark(summary.number, true);
    return true;
}

Status nrcgroup::setRead(MessageSummary& summary, bool read) {
    // Read before the bit is changed, so the unread count moves only on a real change.
    bool wasRead = isRead(summary);
    if (read && !wasRead) {
        summary.status = 'R';
        if (unread > 0) --unread;
    } else if (!read && wasRead) {
        summary.status = ' ';
        ++unread;
    }
    mark(summary.number, read);
    if (!(summary.flags & kCrossPosted) || !summary.messageId || summary.messageId->empty() || !readart_ ||
        !readart_->isOpen())
        return Status();
    // Only the key's presence matters to isRead, so a single NUL byte is stored.
    if (read) return readart_->store(*summary.messageId, std::string_view("\0", 1));
    auto removed = readart_->remove(*summary.messageId);
    return removed.status();
}

std::uint32_t nrcgroup::countUnread() {
    std::uint32_t count = 0;
    // An empty group counts 0 whatever its bitmap holds. The 64-bit loop ends even when max_ is
    // UINT32_MAX.
    if (!empty_)
        for (std::uint64_t n = min_; n <= max_; ++n)
            if (!isMarked(std::uint32_t(n))) ++count;
    unread = count;
    return count;
}

Status nrcgroup::catchUp() {
    OverviewReader reader;
    if (Status s = reader.open(overviewPath_); !s.ok()) return s;
    Status result;
    // Every unread record is still marked after a readart failure; the first failure is the one
    // returned.
    while (auto summary = reader.next()) {
        if (isRead(*summary)) continue;
        Status s = setRead(*summary, true);
        if (result.ok()) result = s;
    }
    unread = 0;
    return result;
}

std::string nrcgroup::formatRanges() const {
    // A group without a range writes back the text it was loaded with, which begins with its own
    // blank.
    if (headerDamaged_) return keptRanges_;
    std::string out;
    std::uint64_t n = min_;
    while (n <= max_) {
        if (!isMarked(std::uint32_t(n))) {
            ++n;
            continue;
        }
        std::uint64_t last = n;
        while (last + 1 <= max_ && isMarked(std::uint32_t(last + 1))) ++last;
        // The first range is preceded by a blank, giving "a: 1,3-4" for bits 1, 3 and 4.
        out += out.empty() ? ' ' : ',';
        out += std::to_string(n);
        if (last > n) out += '-' + std::to_string(last);
        n = last + 1;
    }
    return out;
}

void Newsrc::load(const std::string& quibDir, const ActiveList& active, const std::string& overviewDir,
                  DbmFile* readart) {
    // All state is reset so that load can be called again on the same object.
    groups_.clear();
    byName_.clear();
    clipped_.clear();
    unknown_.clear();
    unknownNames_.clear();
    unreadError_ = 0;
    int error = 0;
    std::optional<std::string> text = readWholeFile(joinDir(quibDir, "newsrc"), &error);
    if (text) {
        parse(*text, active, overviewDir, readart);
        return;
    }
    // A newsrc that is there but cannot be read is read as missing, but
    // save() must not put that state in its place.
    if (error != ENOENT) unreadError_ = error;
    for (const auto& group : active) {
        // An unsafe overview name gets an empty path, so the group is an empty 0..0 group.
        std::string path =
            isSafeFileName(group->overviewFile) ? joinDir(overviewDir, group->overviewFile) : "";
        auto g = std::make_unique<nrcgroup>(group.get(), path, readart);
        g->subscribed = true;
        if (g->clipped()) clipped_.push_back(g->name());
        append(std::move(g));
    }
}

void Newsrc::parse(std::string_view text, const ActiveList& active, const std::string& overviewDir,
                   DbmFile* readart) {
    // The index finds names regardless of case, so "mixed.case" matches the active group
    // "Mixed.Case".
    const ActiveIndex index(active);
    // A line written back after the known groups, as it came.
    auto keepAsItStands = [this](std::string_view line) {
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        unknown_.emplace_back(line);
    };
    while (!text.empty()) {
        std::size_t eol = text.find('\n');
        std::string_view line = text.substr(0, eol);
        // A last line without a newline consumes the rest of the text.
        text.remove_prefix(eol == std::string_view::npos ? text.size() : eol + 1);

        std::size_t pos = 0;
        while (pos < line.size() && (line[pos] == ' ' || line[pos] == '\t' || line[pos] == '\r')) ++pos;
        std::size_t end = pos;
        while (end < line.size() && line[end] != ' ' && line[end] != '\t' && line[end] != '\r') ++end;
        // The token must hold at least a name character and the mark, so a lone "3" or a blank
        // line is skipped. Any last character but ':' is read as unsubscribed.
        if (end - pos < 2) continue;
        std::string_view name = line.substr(pos, end - pos - 1);
        bool subscribed = line[end - 1] == ':';
        ActiveGroup* group = index.find(name);
        if (!group) {
            // Kept as it stands: the active file may only be missing or
            // cut short for now, and dropping the line would lose the
            // group's read marks and subscription for good.
            std::string key(name);
            for (char& c : key)
                if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
            // Only the first line of an unknown name is kept, compared in lower case, so "x! 1"
            // and "X: 2" write back as "x! 1" alone.
            if (unknownNames_.insert(std::move(key)).second) keepAsItStands(line);
            continue;
        }
        std::unique_ptr<nrcgroup> made;
        // The search is by the active list's spelling, so case variants of one group find the same
        // nrcgroup.
        nrcgroup* g = find(group->name);
        if (g && g->headerDamaged()) {
            // Said twice, and no bitmap to merge into: kept as it stands.
            keepAsItStands(line);
            continue;
        }
        if (!g) {
            std::string path =
                isSafeFileName(group->overviewFile) ? joinDir(overviewDir, group->overviewFile) : "";
            made = std::make_unique<nrcgroup>(group, path, readart);
            g = made.get();
            g->subscribed = subscribed;
            if (g->headerDamaged()) {
                // Its overview file is damaged, perhaps only for now: the
                // marks go back as they came.
                std::string_view rest = line.substr(end);
                // rest still starts at the mark's end, so "g: 1-5\r" keeps " 1-5" and "g: \t"
                // keeps "", which writes back "g:".
                while (!rest.empty() && (rest.back() == '\r' || rest.back() == ' ' || rest.back() == '\t'))
                    rest.remove_suffix(1);
                g->keepRanges(rest);
            }
        }
        // A group said twice keeps its first subscription and the read
        // marks of every line.
        pos = end;
        while (auto first = parseNumber(line, pos)) {
            std::uint32_t last = *first;
            if (pos < line.size() && line[pos] == '-') {
                ++pos;
                if (auto second = parseNumber(line, pos)) last = *second;
            }
            g->markRange(*first, last);
            // After each number or range exactly one character is skipped. Anything that is not a
            // digit then stops the line, so "1,x,3" marks only 1.
            if (pos >= line.size() || line[pos] == '\r') break;
            ++pos;  // the separator, normally ','
        }
        // A repeated line only adds marks to the existing group; only a newly made group is
        // appended and reported as clipped.
        if (!made) continue;
        if (g->clipped()) clipped_.push_back(g->name());
        append(std::move(made));
    }
}

std::string Newsrc::format() const {
    std::string out;
    for (const auto& g : groups_) {
        out += g->name();
        out += g->subscribed ? ':' : '!';
        out += g->formatRanges();
        out += '\n';
    }
    // Unknown groups always come after the known ones, in the order they were met.
    for (const std::string& line : unknown_) {
        out += line;
        out += '\n';
    }
    return out;
}

Status Newsrc::save(const std::string& quibDir) const {
    const std::string path = joinDir(quibDir, "newsrc");
    const std::string old = joinDir(quibDir, "newsrc.old");
    // Saving would replace marks that load could not see with a fresh all-unread state.
    if (unreadError_ != 0)
        return Status::ioError(unreadError_, path + ": could not be read at start; left as it was");
    // The new file keeps the permissions the user gave the one it
    // replaces; a first newsrc is private.
    mode_t mode = 0600;
    // Only the permission bits of a regular file are copied; anything else gets 0600.
    if (struct stat st; ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) mode = st.st_mode & 07777;
    // The backup first, itself replaced whole: a hard link to the current
    // file, or a copy where links are not possible.
    if (std::optional<std::string> current = readWholeFile(path)) {
        const std::string oldTmp = old + ".tmp";
        ::unlink(oldTmp.c_str());
        Status s;
        // The link costs no copy. If linking fails, a durable copy of the bytes read just before
        // is written under the same temporary name.
        if (::link(path.c_str(), oldTmp.c_str()) != 0) s = writeFileDurably(oldTmp, *current, mode);
        if (s.ok() && ::rename(oldTmp.c_str(), old.c_str()) != 0) s = Status::ioError(errno, old);
        // rename() does nothing when both names are links to one file, as
        // newsrc.old and newsrc are after a save that failed: the
        // temporary name is then still there.
        ::unlink(oldTmp.c_str());
    }
    const std::string tmp = path + ".new";
    // The new content goes to a separate name, so a failed write leaves the newsrc untouched.
    Status s = writeFileDurably(tmp, format(), mode);
    if (s.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) {
        s = Status::ioError(errno, path);
        ::unlink(tmp.c_str());
    }
    // The directory is synced only after a successful rename.
    if (s.ok()) syncDirectory(quibDir);
    return s;
}

nrcgroup* Newsrc::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

bool Newsrc::isSubscribed(std::string_view name) const {
    nrcgroup* g = find(name);
    return g && g->subscribed;
}

void Newsrc::append(std::unique_ptr<nrcgroup> group) {
    // emplace does not replace an existing key, so the first group of a name keeps the index. The
    // key is a view of the ActiveGroup's name.
    byName_.emplace(group->name(), group.get());
    groups_.push_back(std::move(group));
}

void Newsrc::insertBefore(const nrcgroup* before, std::unique_ptr<nrcgroup> group) {
    // When before is not in the list the iterator is end() and the group is appended.
    auto it = std::find_if(groups_.begin(), groups_.end(), [&](const auto& g) { return g.get() == before; });
    it = groups_.insert(it, std::move(group));
    // The new group may now precede another of its name, so the index is rebuilt for that name.
    reindex((*it)->name());
}

void Newsrc::remove(const nrcgroup* group) {
    // Copied before the erase, since reindex needs the name after the group is destroyed.
    const std::string name = group->name();
    std::erase_if(groups_, [&](const auto& g) { return g.get() == group; });
    reindex(name);
}

// Points the name at the first group in the list that has it, if any.
void Newsrc::reindex(std::string_view name) {
    // Erasing first lets emplace store the pointer of the first remaining group of that name.
    byName_.erase(name);
    for (const auto& g : groups_) {
        if (g->name() == name) {
            byName_.emplace(g->name(), g.get());
            return;
        }
    }
}

}  // namespace quib
