/*
 * Holds the active file as parsed groups plus its text in three pieces: read lines, added lines
 * and the rest. format can therefore add groups without touching other lines, and markSaved is
 * called after a successful write.
 */
#include "reader/import/active_file.h"

#include <cerrno>
#include <cstdio>

namespace quib {

bool isSafeGroupName(std::string_view name) {
    if (name.empty() || name.size() > 200 || name.front() == '.' || name.back() == '.') return false;
    if (name.find("..") != std::string_view::npos) return false;
    for (char c : name) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
                  c == '+' || c == '-' || c == '_';
        if (!ok) return false;
    }
    return true;
}

ActiveFile ActiveFile::parse(std::string_view bytes) {
    ActiveFile file;
    if (!bytes.empty()) {
        // fmemopen takes a mutable buffer, so a copy is made; empty input skips this and leaves no
        // groups.
        std::string copy(bytes);
        std::FILE* f = ::fmemopen(copy.data(), copy.size(), "r");
        if (f != nullptr) {
            file.groups_ = parseActive(f);
            std::fclose(f);
        }
    }
    // The parser takes one line per group, so the groups came from exactly
    // the first lines.
    std::size_t pos = 0;
    // Skips one line per parsed group: if the parser gives two groups from "a a 30\nb b 30\nx\n",
    // pos ends at 14, so "x\n" becomes the tail.
    for (std::size_t i = 0; i < file.groups_.size() && pos < bytes.size(); ++i) {
        std::size_t lf = bytes.find('\n', pos);
        pos = lf == std::string_view::npos ? bytes.size() : lf + 1;
    }
    file.byName_ = ActiveIndex(file.groups_);
    file.readPart_ = std::string(bytes.substr(0, pos));
    // A last read line without a newline gets one, so an added line starts on its own line.
    if (!file.readPart_.empty() && file.readPart_.back() != '\n') file.readPart_.push_back('\n');
    file.tail_ = std::string(bytes.substr(pos));
    return file;
}

Result<ActiveFile> ActiveFile::read(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rbe");
    if (f == nullptr) {
        // A missing file is not an error: the default object has no groups and formats to empty
        // text.
        if (errno == ENOENT) return ActiveFile();
        return Status::ioError(errno, path);
    }
    std::string bytes;
    char buf[1 << 14];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) bytes.append(buf, n);
    // fread returns 0 at end and on error alike, so ferror tells them apart.
    bool bad = std::ferror(f) != 0;
    std::fclose(f);
    if (bad) return Status::ioError(EIO, path + ": read");
    return parse(bytes);
}

ActiveGroup* ActiveFile::add(std::string_view name, const std::function<bool(const std::string&)>& exists) {
    if (!isSafeGroupName(name)) return nullptr;
    std::string base;
    for (char c : name) base.push_back(c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c);
    std::string file = base;
    // Tries base, base.2, base.3 and so on until neither `exists` nor any group's overview file
    // matches; "News.Added" gives "news.added", or "news.added.2" if that is taken.
    for (int n = 2;; ++n) {
        bool used = exists(file);
        for (const auto& g : groups_) used = used || equalsIgnoreCase(g->overviewFile, file);
        if (!used) break;
        file = base + "." + std::to_string(n);
    }
    auto group = std::make_unique<ActiveGroup>();
    group->name = std::string(name);
    group->overviewFile = file;
    group->expireSeconds = kDefaultExpireDays * kSecondsPerDay;
    added_ += formatActiveLine(*group);
    // Groups are held by unique_ptr, so the returned pointer survives later growth of groups_.
    groups_.push_back(std::move(group));
    byName_.add(groups_.back().get());
    return groups_.back().get();
}

void ActiveFile::markSaved() {
    readPart_ += added_;
    added_.clear();
}

std::string ActiveFile::format() const { return readPart_ + added_ + tail_; }

}  // namespace quib
