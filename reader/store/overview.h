// Overview files: one per newsgroup, the index the article lists are built
// from.  Binary, little-endian: the 8-byte header (formats.h), then one
// record per article in ascending article number order:
//   article number (4), flags (1; bit 0: cross-posted),
//   subject line, author line, Message-ID line, References line.
// The subject and author lines are either a blank followed by a text not
// seen before in this file, or the decimal index of an earlier one; indexes
// count from 0 in the order texts were introduced, one table each.  The
// Message-ID is without angle brackets; References are Message-IDs without
// brackets separated by blanks, or an empty line.  Lines end in a newline.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/app/base/base.h"
#include "reader/store/formats.h"

namespace quib {

// One overview record as read, before it becomes a summary.  Everything it
// points to stays valid until the reader's next read.
struct OverviewRecord {
    std::uint32_t number = 0;
    std::uint8_t flags = 0;  // kCrossPosted only
    // Indexes into the reader's subject and author tables; kNoIndex for an
    // index line so far past the end that it gives an empty text.
    std::size_t subjectIndex = 0;
    std::size_t authorIndex = 0;
    const SharedString* subject = nullptr;
    const SharedString* author = nullptr;
    std::string_view messageId;
    std::string_view references;  // empty when there are none
};

class OverviewReader {
  public:
    static constexpr std::size_t kNoIndex = SIZE_MAX;

    OverviewReader();
    ~OverviewReader();
    OverviewReader(const OverviewReader&) = delete;
    OverviewReader& operator=(const OverviewReader&) = delete;

    // Opens the file with a shared lock and reads its header.  NotFound when
    // it does not exist; Corrupt when it is shorter than its header.
    Status open(const std::string& path);
    // The next record, or nullopt at the end of the file or at a record cut
    // short by it.
    std::optional<MessageSummary> next();
    // The same without building a summary: false where next() gives nullopt.
    bool nextRecord(OverviewRecord& record);
    void close();

    bool isOpen() const { return file_ != nullptr; }
    OverviewRange range() const { return range_; }
    const StringTable& subjects() const { return subjects_; }
    const StringTable& authors() const { return authors_; }

  private:
    bool fill();
    bool findRecord(std::size_t (&lineEnds)[4]) const;
    bool readRecordByLines(OverviewRecord& record);
    bool readLine(std::string_view& line);
    std::size_t textIndex(StringTable& table, std::string_view line);
    const SharedString* textAt(const StringTable& table, std::size_t index) const;
    std::FILE* file_ = nullptr;
    // Records are split out of large reads: buf_[pos_, end_) is unread.
    std::unique_ptr<char[]> buf_;
    std::size_t pos_ = 0;
    std::size_t end_ = 0;
    OverviewRange range_;
    // Empty strings added to the tables by indexes past their end.
    std::size_t gapStrings_ = 0;
    StringTable subjects_{750};
    StringTable authors_{750};
    SharedString empty_;
    // Lines of records read line by line, which later reads may move.
    std::string line_, messageId_, references_;
};

// Builds the bytes of overview records for one file, keeping its subject and
// author tables so that repeated texts are written as indexes.  To append to
// an existing file, first feed it the tables of an OverviewReader that has
// read the file to its end.
class OverviewEncoder {
  public:
    OverviewEncoder() = default;
    explicit OverviewEncoder(const OverviewReader& readToEnd);

    // Newlines and carriage returns inside a text become blanks, so that a
    // text always stays one line.
    std::string encode(std::uint32_t number, std::uint8_t flags, std::string_view subject,
                       std::string_view author, std::string_view messageId, std::string_view references);
    // The same, appended to `out`.
    void encodeTo(std::string& out, std::uint32_t number, std::uint8_t flags, std::string_view subject,
                  std::string_view author, std::string_view messageId, std::string_view references);
    // Only a hint: starts loading what encoding these texts will look at,
    // so that other work can be done while it comes from memory.
    void prefetch(std::string_view subject, std::string_view author) const;

  private:
    // Texts by index, and an open-addressing index over them: an import
    // looks up two texts per record, so this is its hottest table, and its
    // lookups miss the processor's caches (the article bytes stream through
    // them).  A slot holds the text's hash beside its index, so a probe
    // reads nothing else until the hash matches.
    struct Table {
        struct Slot {
            std::uint32_t index = 0;  // index + 1; 0 empty
            std::uint32_t hash = 0;
        };
        std::string arena;                     // the texts, one after another
        std::vector<std::uint64_t> starts{0};  // text i is arena[starts[i], starts[i + 1])
        std::vector<Slot> slots;               // size a power of 2
        std::string clean;
        void seed(const StringTable& from);
        void put(std::string& out, std::string_view text);
        Slot* find(std::string_view text, std::uint32_t hash);
        void add(std::string_view text, std::uint32_t hash);
        void prefetch(std::string_view text) const;
    };
    Table subjects_, authors_;
};

}  // namespace quib
