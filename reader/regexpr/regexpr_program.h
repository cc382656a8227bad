// The compiled program shared by the compiler, the first-character walk and
// the matcher: operation codes, jump encoding, word characters, and the
// internal check that stops on a programming error.
#pragma once

#include <array>
#include <cstdint>

namespace quib::regexpr_detail {

// A program is a sequence of one-byte operation codes, some followed by
// operands.  Jump offsets are 16-bit signed, low byte first, counted from
// the first byte after the jump instruction (so a jump is 3 bytes).
enum Op : std::uint8_t {
    Cend = 0,                   // the match succeeds here
    Cbol = 1,                   // line start
    Ceol = 2,                   // line end
    Cset = 3,                   // + 32-byte bit map of (mapped) characters
    Cexact = 4,                 // + one (mapped) character
    Canychar = 5,               // any character but LF
    Cstart_memory = 6,          // + register 1-9: group start
    Cend_memory = 7,            // + register 1-9: group end
    Cmatch_memory = 8,          // + register 1-9: back-reference
    Cjump = 9,                  // + offset
    Cstar_jump = 10,            // + offset back to the loop's Cfailure_jump; rewrites itself when first run
    Cfailure_jump = 11,         // + offset: push a failure point at the target, go on
    Cupdate_failure_jump = 12,  // + offset: move the newest failure point here, jump
    Cdummy_failure_jump = 13,   // + offset: push a placeholder failure point, jump
    Cbegbuf = 14,               // text start
    Cendbuf = 15,               // text end
    Cwordbeg = 16,
    Cwordend = 17,
    Cwordbound = 18,
    Cnotwordbound = 19,
    Csyntaxspec = 20,     // + class: next character is in the class (1 = word)
    Cnotsyntaxspec = 21,  // + class: next character is not
    // What a star jump becomes when its loop body can match the empty text:
    // a jump back that fails instead when the turn consumed nothing, so
    // the loop cannot spin in place.
    Cempty_check_jump = 22,
    // What a star jump becomes when its loop must push a failure point per
    // turn: it does the loop's failure jump itself, but pushes the point
    // (to leave the loop here) only when the next character can follow the
    // loop.  The characters are kept in PatternBuffer::loop_exits.
    Cguarded_loop_jump = 23,
};

inline constexpr int kMaxProgramSize = 32767;
inline constexpr std::uint8_t kWordClass = 1;

inline int instructionLength(std::uint8_t op) {
    switch (op) {
        case Cset:
            return 33;
        case Cexact:
        case Cstart_memory:
        case Cend_memory:
        case Cmatch_memory:
        case Csyntaxspec:
        case Cnotsyntaxspec:
            return 2;
        case Cjump:
        case Cstar_jump:
        case Cfailure_jump:
        case Cupdate_failure_jump:
        case Cdummy_failure_jump:
        case Cempty_check_jump:
        case Cguarded_loop_jump:
            return 3;
        default:
            return 1;
    }
}

// Target of the jump instruction at `at`, as a code offset.
inline std::int32_t jumpTarget(const std::uint8_t* code, std::int32_t at) {
    auto disp = std::int16_t(std::uint16_t(code[at + 1] | (code[at + 2] << 8)));
    return at + 3 + disp;
}

inline void setJumpTarget(std::uint8_t* code, std::int32_t at, std::int32_t target) {
    std::int32_t disp = target - (at + 3);
    code[at + 1] = std::uint8_t(disp & 0xff);
    code[at + 2] = std::uint8_t((disp >> 8) & 0xff);
}

// Letters and digits only; the underscore is not a word character.
inline constexpr std::array<std::uint8_t, 256> kWordChars = [] {
    std::array<std::uint8_t, 256> t{};
    for (int c = 0; c < 256; ++c)
        t[c] = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ? kWordClass : 0;
    return t;
}();

// Stops the program with a clear message: for conditions only this
// library's own code can break, never for outside input.
[[noreturn]] void checkFailed(const char* condition, const char* file, int line);
#define REGEXPR_CHECK(cond) \
    ((cond) ? void(0) : ::quib::regexpr_detail::checkFailed(#cond, __FILE__, __LINE__))

// Result of walking the program from one place to the characters that can
// come first there.
struct Walk {
    std::array<std::uint8_t, 256> chars{};  // (mapped) characters that can be consumed first
    std::uint8_t empty = 0;                 // 1: some path needs no character; 2: only a line end needs none
    bool reachedStop = false;               // the stop offset is reachable without consuming
    // The walk met a test whose outcome depends on where it is tried (line
    // or text start, word tests, back-references).
    bool conditional = false;
};

// Walks from `start`, following both ways of every failure jump and the
// target of every other jump, visiting no instruction twice.  A path ends
// at the first instruction that consumes a character, at Cend, at a line
// end, at a back-reference, or at `stop` (-1 for none).  With
// StepOverMaybeEmpty, line ends and back-references (which may consume
// nothing) are stepped over instead, so reachedStop tells whether `stop`
// can be reached without consuming.  Returns false when the walk's memory
// cannot be had.
enum class WalkMode { FirstChars, StepOverMaybeEmpty };
bool walkFirstChars(const std::uint8_t* code, std::int32_t used, std::int32_t start, std::int32_t stop,
                    Walk& walk, WalkMode mode = WalkMode::FirstChars);

}  // namespace quib::regexpr_detail
