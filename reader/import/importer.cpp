// The import run.  Inputs are first resolved into message files (zip
// packets unpacked, AREAS read, plain files recognised) so that the locks
// needed are known before anything is written: when the news database or
// INBOX is held by another program the run stops having changed nothing.
// Then each message file is split and each message stored; an input is
// removed (--delete-after) only once everything of it is on disk.
#include "reader/import/importer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>

#include "reader/app/base/line_reader.h"
#include "reader/import/folder_appender.h"
#include "reader/import/mapped_file.h"
#include "reader/import/news_writer.h"
#include "reader/import/read_ahead.h"
#include "reader/import/unpacker.h"

namespace quib {

namespace {

// What a file was when it was first read: --delete-after removes it only
// when it is still the same, so that mail delivered to a mailbox while it
// was imported is not removed with it.
struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = -1;
    struct timespec modified = {};
    bool operator==(const FileStamp& o) const {
        return device == o.device && inode == o.inode && size == o.size &&
               modified.tv_sec == o.modified.tv_sec && modified.tv_nsec == o.modified.tv_nsec;
    }
};

FileStamp stampOf(const std::string& path) {
    FileStamp stamp;
    struct stat st;
    if (::lstat(path.c_str(), &st) != 0) return stamp;
    stamp.device = st.st_dev;
    stamp.inode = st.st_ino;
    stamp.size = st.st_size;
    stamp.modified = st.st_mtim;
    return stamp;
}

}  // namespace

struct Importer::Input {
    std::string path;
    std::string label;
    std::vector<Source> sources;
    std::unique_ptr<TempDirectory> unpacked;
    // The files --delete-after removes, each stamped before it was read.
    std::vector<std::pair<std::string, FileStamp>> packetFiles;
    bool isDirectory = false;
    bool whole = true;  // nothing damaged or failed
};

namespace {

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// The entry of `dir` named `name` in any letter case (the exact name
// first); empty when there is none.  Only names read from the directory
// come back, so nothing from a packet can lead outside it.
std::string findNoCase(const std::string& dir, const std::string& name) {
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return "";
    struct stat st;
    if (::lstat((dir + "/" + name).c_str(), &st) == 0) return name;
    DIR* d = ::opendir(dir.c_str());
    if (d == nullptr) return "";
    std::string found;
    while (dirent* e = ::readdir(d)) {
        if (equalsNoCase(e->d_name, name)) {
            found = e->d_name;
            break;
        }
    }
    ::closedir(d);
    return found;
}

std::string plural(std::uint64_t n, const char* one, const char* many) {
    return std::to_string(n) + " " + (n == 1 ? one : many);
}

std::string absolutePath(const std::string& path) {
    std::error_code ec;
    std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// Opens a packet's AREAS file for reading.  Like the message files it
// must be a plain file, not a link: a packet could otherwise make us read
// a device or a pipe that never ends.
std::FILE* openAreas(const std::string& path, std::string* error) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    struct stat st;
    if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        *error = fd < 0 && errno != ELOOP ? std::strerror(errno) : "not a regular file";
        if (fd >= 0) ::close(fd);
        return nullptr;
    }
    std::FILE* f = ::fdopen(fd, "r");
    if (f == nullptr) {
        *error = std::strerror(errno);
        ::close(fd);
    }
    return f;
}

// The directory of an unpacked zip that holds the packet: the top, or
// the one directory below it that holds an AREAS file (a packet zipped
// together with the directory it was made in).
std::string packetDirectory(const std::string& top) {
    if (!findNoCase(top, "AREAS").empty()) return top;
    std::string found;
    int candidates = 0;
    DIR* d = ::opendir(top.c_str());
    if (d == nullptr) return top;
    while (dirent* e = ::readdir(d)) {
        std::string name = e->d_name;
        struct stat st;
        if (name == "." || name == ".." || ::lstat((top + "/" + name).c_str(), &st) != 0 ||
            !S_ISDIR(st.st_mode) || findNoCase(top + "/" + name, "AREAS").empty())
            continue;
        found = top + "/" + name;
        ++candidates;
    }
    ::closedir(d);
    return candidates == 1 ? found : top;
}

}  // namespace

Importer::Importer(ImportSettings settings, std::FILE* messages)
    : settings_(std::move(settings)), messages_(messages) {}

Importer::~Importer() = default;

void Importer::problem(const std::string& text) {
    if (progressShown_) {
        std::fputs("\r\033[K", messages_);
        progressShown_ = false;
    }
    std::fprintf(messages_, "quib-import: %s\n", text.c_str());
}

void Importer::tick() {
    if (!settings_.progress) return;
    using Clock = std::chrono::steady_clock;
    std::uint64_t now = std::uint64_t(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
    if (lastTick_ == 0) {
        lastTick_ = now;
        started_ = std::time_t(now);
        return;
    }
    if (now - lastTick_ < 1000) return;
    lastTick_ = now;
    // The input in hand counts too: a run of one large packet is the usual case.
    std::uint64_t done = totals_.articles + totals_.duplicates + totals_.noGroup + totals_.mail +
                         current_.articles + current_.duplicates + current_.noGroup + current_.mail;
    double seconds = double(now - std::uint64_t(started_)) / 1000.0;
    std::fprintf(messages_, "\r%llu messages, %.0f/s\033[K", (unsigned long long)done,
                 seconds > 0 ? double(done) / seconds : 0.0);
    std::fflush(messages_);
    progressShown_ = true;
}

bool Importer::resolvePacket(const std::string& dir, const std::string& label, Input& input) {
    std::string areasName = findNoCase(dir, "AREAS");
    if (areasName.empty()) {
        problem(label + ": no AREAS file");
        return false;
    }
    std::string areasPath = dir + "/" + areasName;
    const FileStamp areasStamp = stampOf(areasPath);
    std::string error;
    std::FILE* areas = openAreas(areasPath, &error);
    if (areas == nullptr) {
        problem(label + ": " + areasName + ": " + error);
        return false;
    }
    input.packetFiles.emplace_back(areasPath, areasStamp);
    bool ok = true;
    int lineNo = 0;
    std::map<std::string, int> readFor;  // message file -> the AREAS line it is read for
    while (std::optional<std::string> line = readLine(areas)) {
        ++lineNo;
        std::string error;
        std::optional<AreaEntry> area = parseAreasLine(*line, &error);
        std::string where = label + ": AREAS line " + std::to_string(lineNo);
        if (!area) {
            if (!error.empty()) {
                problem(where + ": " + error);
                ok = false;
            }
            continue;
        }
        std::string file = findNoCase(dir, area->prefix + ".MSG");
        if (file.empty()) {
            problem(where + ": no message file " + area->prefix + ".MSG");
            ok = false;
            continue;
        }
        // A message file is read once: a line repeated (or naming the
        // file of an earlier line) would store its mail twice.
        const std::string path = dir + "/" + file;
        if (auto seen = readFor.find(path); seen != readFor.end()) {
            problem(where + ": " + file + " is read for line " + std::to_string(seen->second) +
                    " already; this line is passed over");
            continue;
        }
        readFor.emplace(path, lineNo);
        Source source;
        source.path = path;
        source.label = label + ": " + file;
        source.format = area->format;
        source.kind = area->kind;
        if (area->kind == MessageKind::News) source.group = area->name;
        input.sources.push_back(source);
        input.packetFiles.emplace_back(source.path, stampOf(source.path));
    }
    std::fclose(areas);
    return ok;
}

bool Importer::resolve(const std::string& path, Input& input) {
    input.path = path;
    input.label = path;
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) {
        problem(path + ": " + std::strerror(errno));
        return false;
    }
    if (S_ISDIR(st.st_mode)) {
        input.isDirectory = true;
        return resolvePacket(path, path, input);
    }
    if (!S_ISREG(st.st_mode)) {
        problem(path + ": not a file or directory");
        return false;
    }
    input.packetFiles.emplace_back(path, stampOf(path));
    if (looksLikeZip(path)) {
        Result<TempDirectory> tmp = TempDirectory::create(settings_.quibDir);
        if (!tmp.ok()) {
            problem(tmp.status().message());
            return false;
        }
        input.unpacked = std::make_unique<TempDirectory>(std::move(*tmp));
        // An absolute path never starts with '-', so the archiver cannot
        // take the packet's name for an option.
        if (Status s = unpackPacket(settings_.uncompress, absolutePath(path), input.unpacked->path());
            !s.ok()) {
            problem(s.message());
            return false;
        }
        // The unpacked copies go with the work directory; the packet stays
        // stamped as it was before it was unpacked.
        std::vector<std::pair<std::string, FileStamp>> packet = std::move(input.packetFiles);
        bool ok = resolvePacket(packetDirectory(input.unpacked->path()), path, input);
        input.packetFiles = std::move(packet);
        return ok;
    }
    Result<MappedFile> file = MappedFile::open(path);
    if (!file.ok()) {
        problem(file.status().message());
        return false;
    }
    std::optional<MessageFormat> format = detectFormat(file->bytes().substr(0, 64));
    if (!format) {
        if (file->bytes().empty()) return true;  // nothing to import
        problem(path + ": not a SOUP packet, mailbox or news batch");
        return false;
    }
    Source source;
    source.path = path;
    source.label = path;
    source.format = *format;
    source.kind = settings_.forcedKind ? *settings_.forcedKind : defaultKind(*format);
    input.sources.push_back(source);
    return true;
}

bool Importer::importSource(const Source& source) {
    Result<MappedFile> file = MappedFile::open(source.path);
    if (!file.ok()) {
        problem(source.label + ": " + file.status().message());
        return false;
    }
    // Articles are written to the spool straight from the mapped file: all
    // of them must be written before it is unmapped, however this returns.
    struct SpoolFlush {
        NewsWriter* news;
        ~SpoolFlush() {
            if (news) (void)news->flushSpool();  // a failure comes back from the commit
        }
    } spoolFlush{news_.get()};
    ReadAhead messages(source.format, *file,
                       source.kind == MessageKind::News ? ReadFields::News : ReadFields::None);
    // An article not filed in a group it names was not all imported.
    const std::uint64_t skippedBefore = news_ ? news_->skippedFilings() : 0;
    while (const SplitMessage* next = messages.next()) {
        const std::string_view message = next->bytes;
        current_.bytes += message.size();
        if (source.kind == MessageKind::Mail) {
            Status s = settings_.keepStatus ? inbox_->add(message) : inbox_->add(asNewMail(message));
            if (!s.ok()) {
                problem(source.label + ": offset " + std::to_string(next->offset) + ": " +
                        s.message());
                return false;
            }
            ++current_.mail;
        } else {
            const ArticleBytes bytes =
                message.data() == next->copy.data() ? ArticleBytes::Copied : ArticleBytes::Borrowed;
            Result<NewsOutcome> outcome = news_->add(message, bytes, next->fields, source.group);
            for (const std::string& p : news_->takeProblems())
                problem(source.label + ": offset " + std::to_string(next->offset) + ": " + p);
            if (!outcome.ok()) {
                problem(source.label + ": offset " + std::to_string(next->offset) + ": " +
                        outcome.status().message());
                return false;
            }
            switch (*outcome) {
                case NewsOutcome::Stored:
                    ++current_.articles;
                    break;
                case NewsOutcome::Duplicate:
                    ++current_.duplicates;
                    break;
                case NewsOutcome::NoGroup:
                    ++current_.noGroup;
                    break;
            }
        }
        tick();
    }
    if (!messages.damage().empty()) {
        problem(source.label + ": " + messages.damage());
        return false;
    }
    return !news_ || news_->skippedFilings() == skippedBefore;
}

bool Importer::finishInput(Input& input) {
    bool ok = input.whole;
    if (news_) {
        if (Status s = news_->commit(); !s.ok()) {
            problem(s.message());
            ok = false;
        }
    }
    if (inbox_) {
        if (Status s = inbox_->flush(); !s.ok()) {
            problem(s.message());
            ok = false;
        }
    }
    // Articles that went into no group were not imported: the input stays
    // so that a later import (with --new-groups) can still take them.
    // Duplicates are in the database already and count as imported.
    const bool keptForNoGroup = ok && settings_.deleteAfter && current_.noGroup > 0;
    const std::string keptNote = keptForNoGroup ? "; kept, since not all of it was imported" : "";
    if (!ok) {
        if (settings_.deleteAfter) problem(input.label + ": kept, since not all of it was imported");
    } else if (settings_.deleteAfter && !keptForNoGroup) {
        for (const auto& [f, stamp] : input.packetFiles) {
            if (!(stampOf(f) == stamp))
                problem(f + ": changed while it was imported; kept");
            else if (::unlink(f.c_str()) != 0)
                problem(f + ": cannot remove: " + std::strerror(errno));
        }
        if (input.isDirectory) ::rmdir(input.path.c_str());  // only when nothing else is left in it
    }
    totals_.articles += current_.articles;
    totals_.duplicates += current_.duplicates;
    totals_.noGroup += current_.noGroup;
    totals_.mail += current_.mail;
    totals_.bytes += current_.bytes;
    if (progressShown_) {
        std::fputs("\r\033[K", messages_);
        progressShown_ = false;
    }
    if (!settings_.quiet && (ok || !input.sources.empty())) {
        std::vector<std::string> parts;
        if (current_.articles) parts.push_back(plural(current_.articles, "article", "articles"));
        if (current_.duplicates)
            parts.push_back(plural(current_.duplicates, "duplicate", "duplicates") + " skipped");
        if (current_.noGroup)
            parts.push_back(plural(current_.noGroup, "article", "articles") +
                            " in no known group, not stored");
        if (current_.mail) parts.push_back(plural(current_.mail, "mail message", "mail messages"));
        std::string line = input.label + ": ";
        for (std::size_t i = 0; i < parts.size(); ++i) line += (i ? ", " : "") + parts[i];
        if (parts.empty()) line += "nothing to import";
        line += keptNote;
        std::fprintf(messages_, "%s\n", line.c_str());
    } else if (current_.noGroup) {
        std::fprintf(messages_, "%s: %s in no known group, not stored%s\n", input.label.c_str(),
                     plural(current_.noGroup, "article", "articles").c_str(), keptNote.c_str());
    }
    current_ = ImportCounts();
    return ok;
}

bool Importer::run(const std::vector<std::string>& paths) {
    std::vector<Input> inputs(paths.size());
    bool ok = true;
    bool needNews = false, needMail = false;
    for (std::size_t i = 0; i < paths.size(); ++i) {
        if (!resolve(paths[i], inputs[i])) {
            inputs[i].whole = false;
            ok = false;
        }
        for (const Source& s : inputs[i].sources) (s.kind == MessageKind::News ? needNews : needMail) = true;
    }
    if (needNews) {
        NewsOptions options;
        options.addNewGroups = settings_.addNewGroups;
        options.wait = settings_.wait;
        options.now = settings_.now;
        options.host = settings_.host;
        Result<std::unique_ptr<NewsWriter>> news = NewsWriter::open(settings_.quibDir, options);
        if (!news.ok()) {
            problem(news.status().message() + "; nothing imported");
            return false;
        }
        news_ = std::move(*news);
    }
    if (needMail) {
        std::error_code ec;
        std::filesystem::create_directories(settings_.mailDir, ec);
        Result<FolderAppender> inbox = FolderAppender::open(settings_.mailDir + "/INBOX", settings_.wait);
        if (!inbox.ok()) {
            problem(inbox.status().message() + "; nothing imported");
            return false;
        }
        inbox_ = std::make_unique<FolderAppender>(std::move(*inbox));
    }
    for (Input& input : inputs) {
        for (const Source& source : input.sources) {
            if (!importSource(source)) input.whole = false;
        }
        if (!finishInput(input)) ok = false;
    }
    return ok;
}

}  // namespace quib
