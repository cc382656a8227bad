#include "reader/store/overview.h"

#include <sys/file.h>

#include <algorithm>
#include <cerrno>
#include <functional>

namespace quib {

namespace {
// Lines longer than this are cut; the rest of such a line is dropped.  No
// writer of the format makes lines anywhere near it.
constexpr std::size_t kMaxLine = 65536;
// An index past the end extends the table with empty strings, but not
// without bound: a damaged index far past the end just gives an empty text.
constexpr std::size_t kMaxIndexGap = 1 << 20;

void appendLineText(std::string& out, std::string_view text) {
    for (char c : text) out.push_back(c == '\n' || c == '\r' ? ' ' : c);
    out.push_back('\n');
}
}  // namespace

OverviewReader::OverviewReader() = default;
OverviewReader::~OverviewReader() { close(); }

Status OverviewReader::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "rbe");
    if (!file_) {
        int err = errno;
        if (err == ENOENT) return Status::notFound(path + ": no such file");
        return Status::ioError(err, path);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    while (::flock(fileno(file_), LOCK_SH | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close();
        return Status::ioError(err, path + (err == EWOULDBLOCK ? ": in use by another program" : ": lock"));
    }
    unsigned char header[kOverviewHeaderSize];
    if (std::fread(header, 1, sizeof header, file_) != sizeof header) {
        close();
        return Status::corrupt(path + ": shorter than its header");
    }
    range_ = decodeOverviewHeader(header);
    subjects_ = StringTable(750);
    authors_ = StringTable(750);
    return Status();
}

void OverviewReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
}

// One line without its newline; false at the end of the file before a
// newline (a record cut short).
bool OverviewReader::readLine(std::string& line) {
    line.clear();
    int c;
    while ((c = getc_unlocked(file_)) != EOF) {
        if (c == '\n') return true;
        if (line.size() < kMaxLine) line.push_back(char(c));
    }
    return false;
}

bool OverviewReader::readText(StringTable& table, SharedString& out) {
    if (!readLine(line_)) return false;
    if (!line_.empty() && line_[0] == ' ') {
        out = table.intern(std::string_view(line_).substr(1));
        return true;
    }
    std::size_t index = 0;
    for (char c : line_) {
        if (c < '0' || c > '9') break;
        index = index * 10 + std::size_t(c - '0');
        if (index > table.count() + kMaxIndexGap) break;
    }
    if (index < table.count() + kMaxIndexGap)
        out = table.at(index);
    else
        out = SharedString();
    return true;
}

std::optional<MessageSummary> OverviewReader::next() {
    if (!file_) return std::nullopt;
    unsigned char head[5];
    if (std::fread(head, 1, sizeof head, file_) != sizeof head) return std::nullopt;
    MessageSummary summary;
    summary.number = getLe32(head);
    summary.flags = head[4] & kCrossPosted;
    if (!readText(subjects_, summary.subject)) return std::nullopt;
    if (!readText(authors_, summary.author)) return std::nullopt;
    if (!readLine(line_)) return std::nullopt;
    summary.messageId = line_;
    if (!readLine(line_)) return std::nullopt;
    if (!line_.empty()) summary.references = line_;
    return summary;
}

OverviewEncoder::OverviewEncoder(const OverviewReader& readToEnd) {
    subjects_.seed(readToEnd.subjects());
    authors_.seed(readToEnd.authors());
}

namespace {
std::uint32_t textHash(std::string_view text) { return std::uint32_t(std::hash<std::string_view>()(text)); }
}  // namespace

void OverviewEncoder::Table::seed(const StringTable& from) {
    arena.clear();
    spans.clear();
    hashes.clear();
    slots.assign(16, 0);
    for (std::size_t i = 0; i < from.count(); ++i) add(from[i].view(), textHash(from[i].view()));
}

// The slot that holds text's index, or the empty slot where it would go.
std::uint32_t* OverviewEncoder::Table::find(std::string_view text, std::uint32_t hash) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        std::uint32_t& slot = slots[i];
        if (slot == 0) return &slot;
        const std::uint32_t index = slot - 1;
        if (hashes[index] == hash &&
            std::string_view(arena).substr(spans[index].first, spans[index].second) == text)
            return &slot;
    }
}

void OverviewEncoder::Table::add(std::string_view text, std::uint32_t hash) {
    // Kept at most half full, so probes stay short and always end.
    if ((spans.size() + 1) * 2 > slots.size()) {
        std::vector<std::uint32_t> old(std::max<std::size_t>(16, slots.size() * 2), 0);
        old.swap(slots);
        const std::size_t mask = slots.size() - 1;
        for (std::uint32_t slot : old) {
            if (slot == 0) continue;
            std::size_t i = hashes[slot - 1] & mask;
            while (slots[i] != 0) i = (i + 1) & mask;
            slots[i] = slot;
        }
    }
    std::uint32_t* slot = find(text, hash);
    spans.emplace_back(arena.size(), std::uint32_t(text.size()));
    arena.append(text);
    hashes.push_back(hash);
    *slot = std::uint32_t(spans.size());
}

void OverviewEncoder::Table::put(std::string& out, std::string_view text) {
    if (slots.empty()) slots.assign(16, 0);
    clean.assign(text);
    for (char& c : clean)
        if (c == '\n' || c == '\r') c = ' ';
    const std::uint32_t hash = textHash(clean);
    if (std::uint32_t slot = *find(clean, hash); slot != 0) {
        char digits[16];
        int n = std::snprintf(digits, sizeof digits, "%u\n", slot - 1);
        out.append(digits, std::size_t(n));
        return;
    }
    out.push_back(' ');
    out.append(clean);
    out.push_back('\n');
    add(clean, hash);
}

std::string OverviewEncoder::encode(std::uint32_t number, std::uint8_t flags, std::string_view subject,
                                    std::string_view author, std::string_view messageId,
                                    std::string_view references) {
    std::string out;
    putLe32(out, number);
    out.push_back(char(flags));
    subjects_.put(out, subject);
    authors_.put(out, author);
    appendLineText(out, messageId);
    appendLineText(out, references);
    return out;
}

}  // namespace quib
