/*
 * Finds record boundaries in overview data using only the framing: five fixed bytes (a 4-byte
 * number and a flag byte), then four LF-ended lines. overviewWholeEnd and firstRecordAbove both
 * step from record to record with recordEnd and stop at the first record that is cut short.
 */
#include "reader/import/overview_tail.h"

#include "reader/store/store.h"

namespace quib {
namespace {

// The end of the record starting at pos, or npos when it is cut short.
std::size_t recordEnd(std::string_view b, std::size_t pos) {
    // Fewer than five bytes left cannot hold the number and the flag byte, so the record counts as
    // cut short.
    if (b.size() - pos < 5) return std::string_view::npos;
    std::size_t p = pos + 5;
    for (int line = 0; line < 4; ++line) {
        p = b.find('\n', p);
        if (p == std::string_view::npos) return p;
        ++p;
    }
    return p;
}

}  // namespace

std::uint32_t recordNumber(std::string_view records) {
    return getLe32(reinterpret_cast<const unsigned char*>(records.data()));
}

std::uint64_t overviewWholeEnd(std::string_view file) {
    if (file.size() < kOverviewHeaderSize) return 0;
    std::size_t pos = kOverviewHeaderSize;
    while (pos < file.size()) {
        std::size_t end = recordEnd(file, pos);
        if (end == std::string_view::npos) break;
        pos = end;
    }
    return pos;
}

std::size_t firstRecordAbove(std::string_view records, std::uint32_t last) {
    std::size_t pos = 0;
    while (pos < records.size()) {
        std::size_t end = recordEnd(records, pos);
        // A torn record ends the run, so it is reported the same as having no record above last.
        if (end == std::string_view::npos) return records.size();
        if (recordNumber(records.substr(pos)) > last) return pos;
        pos = end;
    }
    return records.size();
}

}  // namespace quib
