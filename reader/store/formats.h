// Byte formats of the news database that more than one program writes or
// reads: the history value, the spool files and their records, the overview
// file header, and the file names taken from the active file.  The reader
// and quib-import both use these, so each format is defined here once.
//
// History (dbm, key = Message-ID without angle brackets), value 8 bytes,
// little-endian: offset of the article's record in its spool file (4), then
// arrival time in seconds since 1970 (4).
//
// Spool: one file per day in the spool directory, named by the decimal day
// number (arrival time / 86400, no leading zeros).  A spool file is a
// sequence of records: a 32-bit little-endian length N, then N bytes of
// article (header lines, an empty line, the body).
//
// Overview header: minArticleNum (4) and maxArticleNum (4), little-endian.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "reader/app/base/base.h"

namespace quib {

constexpr std::uint32_t kSecondsPerDay = 86400;
constexpr std::size_t kHistoryValueSize = 8;
constexpr std::size_t kOverviewHeaderSize = 8;

struct HistoryEntry {
    std::uint32_t offset = 0;       // of the record in its spool file
    std::uint32_t arrivalTime = 0;  // seconds since 1970
};

std::string encodeHistoryValue(const HistoryEntry& entry);
// nullopt unless the value is exactly 8 bytes.
std::optional<HistoryEntry> decodeHistoryValue(std::string_view value);

std::uint32_t spoolDay(std::uint32_t arrivalTime);
// spoolDir + '/' + the decimal day number of arrivalTime.
std::string spoolPath(const std::string& spoolDir, std::uint32_t arrivalTime);

// The 4-byte little-endian length that starts a record.
std::string encodeRecordLength(std::uint32_t length);
// Reads the record at offset: its length word, checked against the file's
// size before anything is allocated.  Corrupt names the file and offset.
Result<std::string> readRecordAt(std::FILE* file, const std::string& path, std::uint64_t offset);

struct OverviewRange {
    std::uint32_t minArticleNum = 0;
    std::uint32_t maxArticleNum = 0;
};
std::string encodeOverviewHeader(const OverviewRange& range);
OverviewRange decodeOverviewHeader(const unsigned char* bytes);  // 8 bytes

std::uint32_t getLe32(const unsigned char* p);
void putLe32(std::string& out, std::uint32_t v);

// True for a name that can only name a file inside its directory: not
// empty, not "." or "..", no '/' and no NUL.  Names from the active file are
// used as overview file names only when this holds.
bool isSafeFileName(std::string_view name);

// dir + '/' + name, without doubling a '/' that ends dir.
std::string joinDir(const std::string& dir, std::string_view name);

}  // namespace quib
