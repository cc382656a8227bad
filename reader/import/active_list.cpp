/*
 * Parses the active file into entries and keeps its text as read lines, pending added lines and an
 * untouched tail, so adding groups rewrites nothing else. parse fills entries_, readPart_ and
 * tail_; add extends entries_ and added_ and sets changed_. format joins the three texts, and
 * markSaved moves added_ into readPart_ once they are written.
 */
#include "reader/import/active_list.h"

#include <charconv>

namespace quib {
namespace {

// Folds only ASCII letters; other bytes, including those above 127, compare as they are.
char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::uint32_t days(std::string_view word) {
    std::uint32_t n = 0;
    // from_chars leaves n untouched on a bad or out-of-range number, so such a word counts as 0
    // days; "30x" reads as 30.
    std::from_chars(word.data(), word.data() + word.size(), n);
    return n;
}

}  // namespace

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

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    for (char c : name) {
        // Rejects '/', control bytes below 32 and DEL, so the name stays a single entry in the
        // overview directory.
        if (c == '/' || static_cast<unsigned char>(c) < 32 || c == 127) return false;
    }
    return true;
}

ActiveList ActiveList::parse(std::string_view bytes) {
    ActiveList list;
    std::size_t pos = 0;
    while (pos < bytes.size()) {
        std::size_t lf = bytes.find('\n', pos);
        std::size_t end = lf == std::string_view::npos ? bytes.size() : lf + 1;
        std::string_view line = bytes.substr(pos, end - pos);
        std::string_view words[5];
        int count = 0;
        std::size_t i = 0;
        // Takes at most five words; anything after the fifth word on the line is ignored.
        while (count < 5) {
            while (i < line.size() &&
                   (line[i] == ' ' || line[i] == '\t' || line[i] == '\n' || line[i] == '\r'))
                ++i;
            if (i >= line.size()) break;
            std::size_t start = i;
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\n' && line[i] != '\r')
                ++i;
            words[count++] = line.substr(start, i - start);
        }
        // A blank line or one with fewer than three words ends the entries; it and everything
        // after it go to tail_ verbatim.
        if (count < 3) {
            list.tail_ = std::string(bytes.substr(pos));
            break;
        }
        ActiveEntry e;
        e.name = std::string(words[0]);
        e.overviewFile = std::string(words[1]);
        e.expireDays = days(words[2]);
        if (count > 3) e.maxExpireDays = days(words[3]);
        if (count > 4) e.moderator = std::string(words[4]);
        list.entries_.push_back(std::move(e));
        list.readPart_.append(line);
        // line is never empty here because pos is below the size; a final line without a newline
        // gets one so added lines start on their own line.
        if (line.back() != '\n') list.readPart_.push_back('\n');
        pos = end;
    }
    return list;
}

const ActiveEntry* ActiveList::find(std::string_view name) const {
    for (const ActiveEntry& e : entries_) {
        // A linear scan, so the first of duplicate names wins.
        if (equalsNoCase(e.name, name)) return &e;
    }
    return nullptr;
}

std::optional<ActiveEntry> ActiveList::add(std::string_view name,
                                           const std::function<bool(const std::string&)>& taken) {
    if (!isSafeGroupName(name)) return std::nullopt;
    std::string base;
    for (char c : name) base.push_back(lower(c));
    std::string file = base;
    // Tries base, then base.2, base.3 and so on until the name is neither taken on disk nor any
    // entry's overview file, compared without case.
    for (int n = 2;; ++n) {
        bool used = taken(file);
        for (const ActiveEntry& e : entries_) {
            if (equalsNoCase(e.overviewFile, file)) used = true;
        }
        if (!used) break;
        file = base + "." + std::to_string(n);
    }
    ActiveEntry e;
    e.name = std::string(name);
    e.overviewFile = file;
    e.expireDays = kDefaultExpireDays;
    // For example "news.added news.added 14 0\n": maximum expire days written as 0 and no
    // moderator.
    added_ += e.name + " " + e.overviewFile + " " + std::to_string(e.expireDays) + " 0\n";
    entries_.push_back(e);
    changed_ = true;
    return e;
}

void ActiveList::markSaved() {
    readPart_ += added_;
    added_.clear();
    changed_ = false;
}

std::string ActiveList::format() const { return readPart_ + added_ + tail_; }

}  // namespace quib
