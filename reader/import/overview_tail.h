// Record boundaries of overview files, for what the overview reader does
// not say: where the whole records end (a crash may leave a torn last one
// that must be cut off before appending) and where in a run of records
// the ones above a number begin.  Only the framing is walked here: the
// article number and flag byte, then four lines.
#pragma once

#include <cstdint>
#include <string_view>

namespace quib {

// Bytes of the header and of the whole records; 0 for a file shorter than
// its header.
std::uint64_t overviewWholeEnd(std::string_view file);

// The offset in `records` (records without a header) of the first record
// numbered above `last`; records.size() when there is none.
std::size_t firstRecordAbove(std::string_view records, std::uint32_t last);

// The number of the record starting at `records` (at least 4 bytes).
std::uint32_t recordNumber(std::string_view records);

}  // namespace quib
