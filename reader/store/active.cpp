/*
 * Reads the active file into a list of owned groups, finds groups by name without regard to ASCII
 * case, and writes a group back as one line. parseActive splits each line into at most five
 * blank-separated words and stops at the first line whose third word is not a number.
 * readActiveFile adds opening and a non-blocking shared lock, and falls back to a single junk
 * group. ActiveIndex keeps raw pointers into the list, so the groups must outlive it.
 */
#include "reader/store/active.h"

#include <sys/file.h>

#include "reader/store/formats.h"

namespace quib {

namespace {

char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }
bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; }

// An unsigned decimal number, as the leading digits of word; nullopt when
// the word does not start with a digit.  Saturates at 32 bits.
std::optional<std::uint32_t> number(std::string_view word) {
    // Only the leading digits count, so "12abc" gives 12.
    if (word.empty() || word[0] < '0' || word[0] > '9') return std::nullopt;
    std::uint64_t n = 0;
    for (char c : word) {
        if (c < '0' || c > '9') break;
        // The clamp runs at every digit, so a long digit string settles at UINT32_MAX instead of
        // wrapping.
        n = std::min<std::uint64_t>(n * 10 + std::uint64_t(c - '0'), UINT32_MAX);
    }
    return std::uint32_t(n);
}

std::uint32_t daysToSeconds(std::uint32_t days) {
    // The product is taken in 64 bits and clamped, so a huge day count cannot wrap to a small
    // expiry.
    return std::uint32_t(std::min<std::uint64_t>(std::uint64_t(days) * kSecondsPerDay, UINT32_MAX));
}

std::optional<std::string> readTextLine(std::FILE* stream) {
    std::string line;
    int c;
    bool any = false;
    // An empty line still yields an empty string, and a last line without a newline is still
    // returned; nullopt comes only at end of file with nothing read.
    while ((c = std::getc(stream)) != EOF) {
        any = true;
        if (c == '\n') break;
        line.push_back(char(c));
    }
    if (!any) return std::nullopt;
    return line;
}

}  // namespace

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(a[i]) != lower(b[i])) return false;
    return true;
}

ActiveList parseActive(std::FILE* stream) {
    ActiveList list;
    while (auto line = readTextLine(stream)) {
        std::vector<std::string_view> words;
        std::string_view rest = *line;
        // Words after the fifth are ignored; the moderator is the fifth word alone.
        while (words.size() < 5) {
            while (!rest.empty() && isSpace(rest[0])) rest.remove_prefix(1);
            if (rest.empty()) break;
            std::size_t end = 0;
            while (end < rest.size() && !isSpace(rest[end])) ++end;
            words.push_back(rest.substr(0, end));
            rest.remove_prefix(end);
        }
        std::optional<std::uint32_t> expire = words.size() >= 3 ? number(words[2]) : std::nullopt;
        // This ends the whole list rather than skipping the line, so a blank line stops the parse.
        if (!expire) break;
        auto group = std::make_unique<ActiveGroup>();
        // The words are views into *line, which the next loop turns replace, so they are copied
        // into owned strings here.
        group->name = words[0];
        group->overviewFile = words[1];
        group->expireSeconds = daysToSeconds(*expire);
        std::optional<std::uint32_t> maxExpire = words.size() >= 4 ? number(words[3]) : std::nullopt;
        // A moderator is taken only after a numeric fourth word; otherwise maxExpireSeconds stays
        // 0.
        if (maxExpire) {
            group->maxExpireSeconds = daysToSeconds(*maxExpire);
            if (words.size() >= 5) group->moderator = std::string(words[4]);
        }
        list.push_back(std::move(group));
    }
    return list;
}

ActiveList readActiveFile(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "re");
    if (!f) {
        ActiveList list;
        auto junk = std::make_unique<ActiveGroup>();
        junk->name = "junk";
        junk->overviewFile = "junk.0";
        junk->expireSeconds = kSecondsPerDay;
        junk->maxExpireSeconds = kSecondsPerDay;
        list.push_back(std::move(junk));
        return list;
    }
    // A shared lock while reading, when it can be had at once; the import
    // tool replaces the file by renaming a new one into place, so a reader
    // that finds it locked still reads one whole version.
    (void)::flock(fileno(f), LOCK_SH | LOCK_NB);
    ActiveList list = parseActive(f);
    std::fclose(f);
    return list;
}

ActiveGroup* findActive(const ActiveList& list, std::string_view name) {
    for (const auto& group : list)
        if (equalsIgnoreCase(group->name, name)) return group.get();
    return nullptr;
}

ActiveIndex::ActiveIndex(const ActiveList& list) {
    byName_.reserve(list.size());
    for (const auto& group : list) add(group.get());
}

ActiveGroup* ActiveIndex::find(std::string_view name) const {
    auto it = byName_.find(name);
    return it == byName_.end() ? nullptr : it->second;
}

std::size_t ActiveIndex::CaseBlindHash::operator()(std::string_view s) const {
    std::uint64_t h = 0xcbf29ce484222325ull;
    // Lowering each byte before mixing keeps the hash consistent with CaseBlindEqual, so "Misc"
    // and "misc" land in the same bucket.
    for (char c : s) h = (h ^ std::uint8_t(lower(c))) * 0x100000001b3ull;
    return std::size_t(h);
}

bool ActiveIndex::CaseBlindEqual::operator()(std::string_view a, std::string_view b) const {
    return equalsIgnoreCase(a, b);
}

std::string formatActiveLine(const ActiveGroup& group) {
    // Integer division truncates, so 90000 seconds is written as 1 day.
    std::string line = group.name + ' ' + group.overviewFile + ' ' +
                       std::to_string(group.expireSeconds / kSecondsPerDay) + ' ' +
                       std::to_string(group.maxExpireSeconds / kSecondsPerDay);
    // An empty moderator is left off, which keeps the line at four words.
    if (group.moderator && !group.moderator->empty()) line += ' ' + *group.moderator;
    line.push_back('\n');
    return line;
}

}  // namespace quib
