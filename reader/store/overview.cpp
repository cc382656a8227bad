#include "reader/store/overview.h"

#include <sys/file.h>

#include <cerrno>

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

void OverviewEncoder::Table::seed(const StringTable& from) {
    index.clear();
    for (std::size_t i = 0; i < from.count(); ++i)
        index.emplace(std::string(from[i].view()), std::uint32_t(i));
    count = std::uint32_t(from.count());
}

void OverviewEncoder::Table::put(std::string& out, std::string_view text) {
    std::string clean;
    for (char c : text) clean.push_back(c == '\n' || c == '\r' ? ' ' : c);
    auto it = index.find(clean);
    if (it != index.end()) {
        out += std::to_string(it->second);
        out.push_back('\n');
        return;
    }
    out.push_back(' ');
    appendLineText(out, clean);
    index.emplace(std::move(clean), count++);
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
