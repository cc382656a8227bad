// An overview file of a news database another tool may have written, read
// to its end.  What the reader read, written again by the encoder, must
// read back to the same records: encoding those gives the same bytes.
#include <optional>

#include "fuzz/fuzz_util.h"
#include "reader/store/store.h"

namespace {

// The file's records encoded again, header included; nullopt when it does
// not open.
std::optional<std::string> reencode(const std::string& path, std::size_t fileSize) {
    quib::OverviewReader reader;
    if (!reader.open(path).ok()) return std::nullopt;
    quib::OverviewEncoder encoder;
    std::string out = quib::encodeOverviewHeader(reader.range());
    std::size_t records = 0;
    while (auto m = reader.next()) {
        // Each record takes at least 9 bytes (number, flags, four line ends).
        if (++records * 9 > fileSize) fuzz::fail("more records than the file can hold");
        out += encoder.encode(m->number, m->flags, m->subject.view(), m->author.view(),
                              m->messageId.value_or(""), m->references.value_or(""));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string path = fuzz::scratchPath("overview");
    fuzz::writeFile(path, {reinterpret_cast<const char*>(data), size});
    std::optional<std::string> first = reencode(path, size);
    if (!first) return 0;

    const std::string again = fuzz::scratchPath("overview.again");
    fuzz::writeFile(again, *first);
    std::optional<std::string> second = reencode(again, first->size());
    if (!second) fuzz::fail("re-encoded overview does not open");
    if (*second != *first) fuzz::fail("re-encoded overview reads back differently");
    return 0;
}
