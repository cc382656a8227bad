// regexpr: the reader's regular-expression engine.
//
// A pattern is compiled once into a small byte-code program (PatternBuffer)
// and then run with backtracking against any number of texts.  A text may be
// given as two separate halves that are matched as one continuous text.
// Case-blind searching is done with a 256-byte character map applied to the
// pattern when it is compiled and to the text while it is matched.
//
// The engine depends on nothing but the standard library.  Its operator
// tables are global and set by one option byte (regexpr_set_options); the
// reader sets 35 at start-up and never changes it.  Nothing here is thread
// safe: one thread compiles and matches.
//
// Positions count from 0 over the whole text; with two halves a position
// p >= size1 is byte p - size1 of the second half.  Results below 0 mean no
// match: -1 none found, -2 the engine gave up (its backtracking limits were
// reached).  Callers treat both as "no match".
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace quib {

// Option bits for regexpr_set_options.  The reader's byte is 35, that is
// kRegexprNoBackslashParens | kRegexprNoBackslashBar | kRegexprContextIndependentOps.
inline constexpr std::uint8_t kRegexprNoBackslashParens = 1;       // ( ) group without a backslash
inline constexpr std::uint8_t kRegexprNoBackslashBar = 2;          // | without a backslash
inline constexpr std::uint8_t kRegexprBackslashPlusQuestion = 4;   // + and ? need a backslash
inline constexpr std::uint8_t kRegexprTightBar = 8;                // | binds tighter than ^ and $
inline constexpr std::uint8_t kRegexprNewlineSeparates = 16;       // a line feed also separates alternatives
inline constexpr std::uint8_t kRegexprContextIndependentOps = 32;  // misplaced operators are errors
inline constexpr std::uint8_t kRegexprAnsiEscapes = 64;            // \n \t \xHH ..., \vNN back-references
inline constexpr std::uint8_t kRegexprNoWordEscapes = 128;         // no \w \W \< \> \b \B \` \'
inline constexpr std::uint8_t kRegexprReaderOptions = 35;

inline constexpr int kRegexprRegisters = 10;

// The case-blind map the reader uses: A-Z to a-z, every other byte to itself.
inline constexpr std::array<std::uint8_t, 256> kRegexprLowerCaseMap = [] {
    std::array<std::uint8_t, 256> map{};
    for (int c = 0; c < 256; ++c) map[c] = std::uint8_t(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return map;
}();

// Where a match and its groups lie.  Register 0 is the whole match, 1-9 the
// first nine groups in the order of their opening parenthesis.  A group
// that took no part in the match holds -1 in both start and end.
struct MatchRegisters {
    std::int32_t start[kRegexprRegisters];
    std::int32_t end[kRegexprRegisters];
};

// One compiled pattern.  Compile, then search any number of times, then
// compile the next pattern into the same buffer (its code storage is
// reused).  Matching may rewrite the program in place (a loop finds its
// faster form the first time it runs) without changing its meaning, which
// is why the match functions take the buffer by non-const reference.
struct PatternBuffer {
    enum class FirstChars { Table, None };
    explicit PatternBuffer(FirstChars firstChars = FirstChars::Table) {
        if (firstChars == FirstChars::Table) first_chars = std::make_unique<std::array<std::uint8_t, 256>>();
    }

    std::unique_ptr<std::uint8_t[]> code;  // the program; none before the first compile
    std::int32_t code_size = 0;            // bytes allocated for code
    std::int32_t used = 0;                 // bytes of code in use; 0 after a failed compile
    // For each character (after char_map): whether a match can begin with
    // it.  None disables the search shortcut.
    std::unique_ptr<std::array<std::uint8_t, 256>> first_chars;
    // Applied to every pattern character while compiling and to every text
    // character while matching; none means characters stand for themselves.
    // Borrowed: it must outlive the buffer and stay the same from the
    // compile to the last search.
    const std::array<std::uint8_t, 256>* char_map = nullptr;
    bool first_chars_valid = false;  // first_chars describes the current program
    std::uint8_t empty_match = 0;    // 0 never empty, 1 can match empty, 2 empty only at a line end
    bool has_groups = false;         // the program records groups or refers back to them
    std::uint8_t anchoring = 0;      // 0 none, 1 starts with a line-start test, 2 with a text-start test

    // A search (or a direct match) gives up with -2 after popping this many
    // failure points, so that no pattern can keep the reader busy for long:
    // the default is a few tenths of a second of backtracking.
    std::int64_t backtrack_limit = 10'000'000;

    // Kept by regexpr_first_chars for the search: first_chars looked up
    // through char_map, so the scan reads raw text bytes, and the one raw
    // byte that can start a match when there is exactly one (else -1).
    std::array<std::uint8_t, 256> raw_first_chars{};
    std::int16_t only_first_byte = -1;
    bool has_back_references = false;  // registers must be kept while matching
    // Kept by the matcher: for each loop whose end was rewritten to test
    // where the loop may be left, the code offset of that end and which
    // (mapped) characters can follow the loop; index 256 is the text end.
    struct LoopExit {
        std::int32_t at;
        std::array<std::uint8_t, 257> follows;
    };
    std::vector<LoopExit> loop_exits;
};

// Sets the option byte, rebuilds the operator tables and returns the
// previous byte.  Until it is first called the byte is 0.
std::uint8_t regexpr_set_options(std::uint8_t options);

// Compiles the pattern into the buffer.  Returns null on success, else one
// of the error texts ("Badly placed special character", "Badly placed
// parenthesis", "Bad match register number", "Regular expression ends
// prematurely", "Regular expression too complex", "Out of memory", "Bad
// hexadecimal number"); the buffer then holds no usable program.  A program
// longer than 32767 bytes cannot be expressed and is refused as "Regular
// expression too complex".
const char* regexpr_compile(std::string_view pattern, PatternBuffer& buffer);

// Fills first_chars, empty_match and anchoring when the buffer has a
// first-character table that is not valid.  The searches call it as needed.
void regexpr_first_chars(PatternBuffer& buffer);

// Runs the program once at pos over the text made of the two halves.
// Returns the length of the match, -1 for none, -2 when the engine gave up.
// No character at or beyond mstop is examined: every test sees mstop as the
// end of the text.  Registers, when given, are filled on a match.
// Preconditions (checked; a violation stops the program as a programming
// error): sizes, pos and mstop >= 0, mstop <= size1 + size2, pos <= mstop.
std::int32_t regexpr_match(PatternBuffer& buffer, const char* text1, std::int32_t size1, const char* text2,
                           std::int32_t size2, std::int32_t pos, MatchRegisters* registers,
                           std::int32_t mstop);

// Tries start positions from pos towards pos + range (backwards when range
// is negative), at most |range| + 1 of them, and returns where the first
// match starts, -1 or -2.  Positions past mstop are not tried.
// Preconditions as regexpr_match, and pos + range within one position of
// the text (pos + range + 1 >= 0, pos + range - 1 <= size1 + size2).
std::int32_t regexpr_search_halves(PatternBuffer& buffer, const char* text1, std::int32_t size1,
                                   const char* text2, std::int32_t size2, std::int32_t pos,
                                   std::int32_t range, MatchRegisters* registers, std::int32_t mstop);

// regexpr_search_halves over one text (empty second half, mstop = size).
std::int32_t regexpr_search(PatternBuffer& buffer, const char* text, std::int32_t size, std::int32_t pos,
                            std::int32_t range, MatchRegisters* registers);

}  // namespace quib
