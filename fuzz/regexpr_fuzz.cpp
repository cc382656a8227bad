// The regex engine: an input-derived option byte, case map and pattern,
// then searches of an input-derived text forwards and backwards.  The
// engine is checked against itself: the text given as two halves split
// anywhere must give the same answers and registers as the whole text.
//
// Input: options, flags, split point (2), match position (2), case map
// pairs (4 x 2 when chosen), pattern (length byte), then the text.
#include <array>
#include <cstring>

#include "fuzz/fuzz_util.h"
#include "reader/regexpr/regexpr.h"

namespace {

std::string describe(std::int32_t r, const quib::MatchRegisters& regs) {
    std::string out = std::to_string(r);
    if (r >= 0)
        for (int i = 0; i < quib::kRegexprRegisters; ++i)
            out += " " + std::to_string(regs.start[i]) + "-" + std::to_string(regs.end[i]);
    return out;
}

void compare(const char* what, std::int32_t whole, const quib::MatchRegisters& wholeRegs, std::int32_t halves,
             const quib::MatchRegisters& halvesRegs, std::int32_t split) {
    if (whole == -2 || halves == -2) return;  // the engine gave up on one of them
    bool same = whole == halves;
    if (same && whole >= 0)
        same = std::memcmp(wholeRegs.start, halvesRegs.start, sizeof wholeRegs.start) == 0 &&
               std::memcmp(wholeRegs.end, halvesRegs.end, sizeof wholeRegs.end) == 0;
    if (!same)
        fuzz::fail(std::string(what) + ": whole text " + describe(whole, wholeRegs) + ", halves split at " +
                   std::to_string(split) + " " + describe(halves, halvesRegs));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::uint8_t options = in.byte();
    const std::uint8_t flags = in.byte();
    const std::uint16_t splitSeed = in.u16();
    const std::uint16_t posSeed = in.u16();
    std::array<std::uint8_t, 256> inputMap = quib::kRegexprLowerCaseMap;
    if ((flags & 3) == 2)
        for (int i = 0; i < 4; ++i) {
            std::uint8_t from = in.byte();
            inputMap[from] = in.byte();
        }
    const std::string_view pattern = in.piece();
    const std::string_view text = in.rest();
    const auto n = std::int32_t(text.size());

    quib::regexpr_set_options(options);
    quib::PatternBuffer buffer(flags & 4 ? quib::PatternBuffer::FirstChars::None
                                         : quib::PatternBuffer::FirstChars::Table);
    if ((flags & 3) == 1) buffer.char_map = &quib::kRegexprLowerCaseMap;
    if ((flags & 3) == 2) buffer.char_map = &inputMap;
    // Low, so that each search stays far below the second an input may take
    // under the sanitizers; a give-up is compared as "no answer".
    buffer.backtrack_limit = 2000;
    if (quib::regexpr_compile(pattern, buffer) != nullptr) return 0;

    const char* t = text.data();
    const std::int32_t split = splitSeed % (n + 1);
    quib::MatchRegisters a, b;

    std::int32_t whole = quib::regexpr_search(buffer, t, n, 0, n, &a);
    if (whole >= 0 && (whole > n || a.start[0] != whole || a.end[0] < whole || a.end[0] > n))
        fuzz::fail("forward search result out of the text: " + describe(whole, a));
    std::int32_t halves = quib::regexpr_search_halves(buffer, t, split, t + split, n - split, 0, n, &b, n);
    compare("forward search", whole, a, halves, b, split);

    whole = quib::regexpr_search(buffer, t, n, n, -n, &a);
    halves = quib::regexpr_search_halves(buffer, t, split, t + split, n - split, n, -n, &b, n);
    compare("backward search", whole, a, halves, b, split);

    const std::int32_t pos = posSeed % (n + 1);
    whole = quib::regexpr_match(buffer, t, n, nullptr, 0, pos, &a, n);
    halves = quib::regexpr_match(buffer, t, split, t + split, n - split, pos, &b, n);
    compare("match", whole, a, halves, b, split);
    if (whole >= 0 && pos + whole > n) fuzz::fail("match runs past the text");
    return 0;
}
