// Overview records.  A scan keeps going over damaged fields it can step
// over (a bad index) and stops only where the record structure is lost.
#include "reader/import/overview_file.h"

#include <charconv>

namespace quib {
namespace {

// Reads four bytes at `at` as a little-endian number; the caller must make sure `at + 4` is within
// `b`, which scanOverview does with its size checks.
std::uint32_t le32(std::string_view b, std::size_t at) {
    return std::uint32_t(std::uint8_t(b[at])) | std::uint32_t(std::uint8_t(b[at + 1])) << 8 |
           std::uint32_t(std::uint8_t(b[at + 2])) << 16 | std::uint32_t(std::uint8_t(b[at + 3])) << 24;
}

void putLe32(std::uint32_t n, std::string& out) {
    char b[4] = {char(n & 0xff), char((n >> 8) & 0xff), char((n >> 16) & 0xff), char((n >> 24) & 0xff)};
    out.append(b, 4);
}

}  // namespace

// Turns control bytes and DEL into blanks, so no field can hold a newline and split a record's
// lines.
std::string overviewText(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (static_cast<unsigned char>(c) < 32 || c == 127) c = ' ';
    }
    return out;
}

// The first time a text is written it goes out as a blank plus the text and takes the next index;
// after that only the decimal index is written. For example, "Hi" twice gives " Hi\n", then "0\n".
void OverviewTable::line(std::string_view text, std::string& out) {
    auto it = index_.find(std::string(text));
    if (it != index_.end()) {
        out += std::to_string(it->second);
    } else {
        index_.emplace(std::string(text), std::uint32_t(texts_.size()));
        texts_.emplace_back(text);
        out.push_back(' ');
        out.append(text);
    }
    out.push_back('\n');
}

// Rebuilds the writer's table in file order: a leading blank is a new text, and a repeated one
// keeps its earlier index. Anything else must be a whole number below the table size; otherwise
// the text comes back empty and false is returned.
bool OverviewTable::read(std::string_view line, std::string& text) {
    if (!line.empty() && line[0] == ' ') {
        text.assign(line.substr(1));
        if (index_.emplace(text, std::uint32_t(texts_.size())).second) texts_.push_back(text);
        return true;
    }
    std::uint64_t n = 0;
    auto [end, ec] = std::from_chars(line.data(), line.data() + line.size(), n);
    if (ec != std::errc() || end != line.data() + line.size() || n >= texts_.size()) {
        text.clear();
        return false;
    }
    text = texts_[std::size_t(n)];
    return true;
}

OverviewScan scanOverview(std::string_view bytes, OverviewTable& subjects, OverviewTable& authors,
                          const std::function<void(const OverviewRecord&)>& onRecord) {
    OverviewScan scan;
    // Under 8 bytes there is no header, so headerWhole stays false; empty input counts as no
    // problem.
    if (bytes.size() < 8) {
        if (!bytes.empty()) scan.problems.push_back("offset 0: header cut short");
        return scan;
    }
    scan.headerWhole = true;
    scan.minArticleNum = le32(bytes, 0);
    scan.maxArticleNum = le32(bytes, 4);
    scan.wholeEnd = 8;
    std::size_t pos = 8;
    OverviewRecord record;
    std::string_view lines[4];
    while (pos < bytes.size()) {
        std::size_t start = pos;
        // Fewer than 5 bytes cannot hold a number and flags; they are reported as cut short after
        // the loop.
        if (bytes.size() - pos < 5) break;
        record.number = le32(bytes, pos);
        record.flags = std::uint8_t(bytes[pos + 4]);
        pos += 5;
        bool whole = true;
        for (std::string_view& line : lines) {
            std::size_t lf = bytes.find('\n', pos);
            if (lf == std::string_view::npos) {
                whole = false;
                break;
            }
            line = bytes.substr(pos, lf - pos);
            pos = lf + 1;
        }
        if (!whole) {
            // Going back to the record's start makes the cut-short report name where it began, and
            // leaves wholeEnd at the previous whole record.
            pos = start;
            break;
        }
        std::string at = "offset " + std::to_string(start) + ": ";
        // A bad index leaves that field empty but the scan goes on, since the line structure is
        // still intact.
        if (!subjects.read(lines[0], record.subject))
            scan.problems.push_back(at + "subject index past the table");
        if (!authors.read(lines[1], record.author))
            scan.problems.push_back(at + "author index past the table");
        record.messageId.assign(lines[2]);
        record.references.assign(lines[3]);
        // Numbers must rise strictly; a record out of order is reported but still counted and
        // passed on.
        if (scan.records > 0 && record.number <= scan.lastNumber)
            scan.problems.push_back(at + "article " + std::to_string(record.number) + " out of order");
        if (record.messageId.empty()) scan.problems.push_back(at + "record without Message-ID");
        ++scan.records;
        scan.lastNumber = record.number;
        scan.wholeEnd = pos;
        if (onRecord) onRecord(record);
    }
    if (pos < bytes.size())
        scan.problems.push_back("offset " + std::to_string(pos) + ": last record cut short");
    return scan;
}

void formatOverviewRecord(const OverviewRecord& record, OverviewTable& subjects, OverviewTable& authors,
                          std::string& out) {
    putLe32(record.number, out);
    out.push_back(char(record.flags));
    // Subjects and authors must go through the same tables in file order as a scan would, or the
    // written indexes would not match.
    subjects.line(overviewText(record.subject), out);
    authors.line(overviewText(record.author), out);
    out.append(overviewText(record.messageId));
    out.push_back('\n');
    out.append(overviewText(record.references));
    out.push_back('\n');
}

std::string formatOverviewHeader(std::uint32_t minArticleNum, std::uint32_t maxArticleNum) {
    std::string out;
    putLe32(minArticleNum, out);
    putLe32(maxArticleNum, out);
    return out;
}

}  // namespace quib
