/*
 * Encodes and decodes the fixed little-endian layouts that writers and readers of the news
 * database share: 8-byte history values, 4-byte record length words and 8-byte overview headers.
 * It also builds spool and overview paths. Every multi-byte integer passes through getLe32 and
 * putLe32, so the byte order never depends on the host. readRecordAt checks a record's length word
 * against the file's size before it allocates anything.
 */
#include "reader/store/formats.h"

#include <sys/stat.h>

#include <cerrno>

namespace quib {

// The caller must supply 4 readable bytes; p[0] becomes the least significant byte.
std::uint32_t getLe32(const unsigned char* p) {
    return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) |
           (std::uint32_t(p[3]) << 24);
}

void putLe32(std::string& out, std::uint32_t v) {
    // For example, v = 0x01020304 appends the bytes 04 03 02 01, in that order.
    const char bytes[4] = {char(v & 0xff), char((v >> 8) & 0xff), char((v >> 16) & 0xff), char(v >> 24)};
    out.append(bytes, 4);
}

std::string encodeHistoryValue(const HistoryEntry& entry) {
    std::string out;
    putLe32(out, entry.offset);
    putLe32(out, entry.arrivalTime);
    return out;
}

std::optional<HistoryEntry> decodeHistoryValue(std::string_view value) {
    // Any other size, including empty, is rejected before any byte is read.
    if (value.size() != kHistoryValueSize) return std::nullopt;
    auto p = reinterpret_cast<const unsigned char*>(value.data());
    return HistoryEntry{getLe32(p), getLe32(p + 4)};
}

// Integer division: 86399 gives day 0, and 86400*9000+5 gives day 9000.
std::uint32_t spoolDay(std::uint32_t arrivalTime) { return arrivalTime / kSecondsPerDay; }

std::string spoolPath(const std::string& spoolDir, std::uint32_t arrivalTime) {
    return joinDir(spoolDir, std::to_string(spoolDay(arrivalTime)));
}

std::string encodeRecordLength(std::uint32_t length) {
    std::string out;
    putLe32(out, length);
    return out;
}

Result<std::string> readRecordAt(std::FILE* file, const std::string& path, std::uint64_t offset) {
    const std::string where = path + ": record at " + std::to_string(offset);
    struct stat st;
    if (::fstat(fileno(file), &st) != 0) return Status::ioError(errno, path);
    const auto size = std::uint64_t(st.st_size);
    // offset > size is tested first so that size - offset cannot wrap; with size 10 and offset 8,
    // the 2 bytes left are fewer than 4 and the read is refused.
    if (offset > size || size - offset < 4) return Status::corrupt(where + ": past the end of the file");
    if (fseeko(file, off_t(offset), SEEK_SET) != 0) return Status::ioError(errno, where);
    unsigned char word[4];
    if (std::fread(word, 1, 4, file) != 4) return Status::corrupt(where + ": length unreadable");
    std::uint32_t length = getLe32(word);
    // This bounds the allocation by what the file holds: a length word of 1000 followed by 4 bytes
    // is corrupt and is never allocated.
    if (length > size - offset - 4)
        return Status::corrupt(where + ": length " + std::to_string(length) + " runs past the end");
    std::string text(length, '\0');
    // A zero length skips fread and returns an empty string.
    if (length > 0 && std::fread(text.data(), 1, length, file) != length)
        return Status::corrupt(where + ": cut short");
    return text;
}

std::string encodeOverviewHeader(const OverviewRange& range) {
    std::string out;
    putLe32(out, range.minArticleNum);
    putLe32(out, range.maxArticleNum);
    return out;
}

// The caller must supply kOverviewHeaderSize readable bytes.
OverviewRange decodeOverviewHeader(const unsigned char* bytes) {
    return {getLe32(bytes), getLe32(bytes + 4)};
}

bool isSafeFileName(std::string_view name) {
    if (name.empty() || name == "." || name == "..") return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

std::string joinDir(const std::string& dir, std::string_view name) {
    std::string out = dir;
    // An empty dir yields the bare name.
    if (!out.empty() && out.back() != '/') out.push_back('/');
    out.append(name);
    return out;
}

}  // namespace quib
