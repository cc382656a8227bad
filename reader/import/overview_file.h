// The overview file of one group, read and written.
//
// Layout, little-endian: minArticleNum (4 bytes), maxArticleNum (4), then
// one record per article in ascending number order to the end of the file:
//   number (4), flags (1; bit 0 cross-posted),
//   subject line, author line, Message-ID line, References line.
// Subject and author lines are " text" for a text not seen before in the
// file, or the decimal index of an earlier one; each has its own table,
// counting from 0 in the order texts were introduced.  Every line ends in
// LF.  References are Message-IDs without brackets, separated by blanks.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quib {

struct OverviewRecord {
    std::uint32_t number = 0;
    std::uint8_t flags = 0;
    std::string subject;
    std::string author;
    std::string messageId;
    std::string references;
};

// The subject or author table of one file, for writing indexes.
class OverviewTable {
  public:
    // The line for `text`: its index when known, else " text" (and it is
    // known from then on).
    void line(std::string_view text, std::string& out);
    // What a line read from the file stands for; false for an index past
    // the end (the reader shows an empty text then).
    bool read(std::string_view line, std::string& text);
    std::size_t size() const { return texts_.size(); }

  private:
    std::vector<std::string> texts_;
    std::unordered_map<std::string, std::uint32_t> index_;
};

struct OverviewScan {
    bool headerWhole = false;  // the file holds the 8-byte header
    std::uint32_t minArticleNum = 0;
    std::uint32_t maxArticleNum = 0;
    std::uint64_t records = 0;
    std::uint32_t lastNumber = 0;       // of the last whole record; 0 when none
    std::uint64_t wholeEnd = 0;         // bytes of the header and the whole records
    std::vector<std::string> problems;  // "offset N: what", for --check
};

// Reads the file's bytes, feeding each whole record to `onRecord` (may be
// empty) and filling `subjects` and `authors` as a writer continuing the
// file needs them.  A record cut short by the end of the bytes ends the
// scan; `wholeEnd` then says where the whole part ends.
OverviewScan scanOverview(std::string_view bytes, OverviewTable& subjects, OverviewTable& authors,
                          const std::function<void(const OverviewRecord&)>& onRecord);

// Appends the record's bytes to `out`, extending the tables.
void formatOverviewRecord(const OverviewRecord& record, OverviewTable& subjects, OverviewTable& authors,
                          std::string& out);

// The 8 header bytes.
std::string formatOverviewHeader(std::uint32_t minArticleNum, std::uint32_t maxArticleNum);

// Text for a line: control characters (LF among them) become blanks, so a
// value can never break the line structure.
std::string overviewText(std::string_view text);

}  // namespace quib
