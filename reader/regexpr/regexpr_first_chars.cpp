// The first-character walk: which characters can begin a match at some
// place of the program.  It follows both ways of every failure jump and the
// target of every other jump, and ends a path at the first instruction that
// consumes a character (adding what it can consume), so it sees every
// character that can be consumed first.  Each instruction is visited once,
// which bounds the walk by the program size and makes loops harmless.
//
// The search uses the table from the program start to skip positions that
// cannot begin a match; the matcher uses walks from inside the program when
// it decides how a loop may run (see regexpr_match.cpp).
#include <cstring>
#include <new>

#include "reader/regexpr/regexpr.h"
#include "reader/regexpr/regexpr_program.h"

namespace quib {

using namespace regexpr_detail;

namespace regexpr_detail {

bool walkFirstChars(const std::uint8_t* code, std::int32_t used, std::int32_t start, std::int32_t stop,
                    Walk& walk, WalkMode mode) {
    const bool stepOver = mode == WalkMode::StepOverMaybeEmpty;
    // Visited marks (one per code byte) and the work list of paths still
    // to follow; small programs keep both on the stack.
    constexpr std::int32_t kOnStack = 512;
    std::uint8_t visitedOnStack[kOnStack];
    std::int32_t todoOnStack[kOnStack];
    std::unique_ptr<std::uint8_t[]> visitedHeap;
    std::unique_ptr<std::int32_t[]> todoHeap;
    std::uint8_t* visited = visitedOnStack;
    std::int32_t* todo = todoOnStack;
    if (used > kOnStack) {
        visitedHeap.reset(new (std::nothrow) std::uint8_t[std::size_t(used)]);
        todoHeap.reset(new (std::nothrow) std::int32_t[std::size_t(used)]);
        if (!visitedHeap || !todoHeap) return false;
        visited = visitedHeap.get();
        todo = todoHeap.get();
    }
    std::memset(visited, 0, std::size_t(used));
    walk = Walk{};
    auto addChar = [&](int c) { walk.chars[std::size_t(c)] = 1; };

    // Each pending entry is the start of a path not yet followed.  A path
    // marks every instruction it visits, so at most `used` entries are
    // ever pending.
    std::int32_t pending = 0;
    todo[pending++] = start;
    while (pending > 0) {
        std::int32_t at = todo[--pending];
        for (;;) {
            REGEXPR_CHECK(at >= 0 && at < used);
            if (at == stop) {
                walk.reachedStop = true;
                break;
            }
            if (visited[at]) break;
            visited[at] = 1;
            const std::uint8_t op = code[at];
            if (op == Cend) {
                walk.empty = 1;
                break;
            }
            if (stepOver && (op == Ceol || op == Cmatch_memory)) {
                at += instructionLength(op);
                continue;
            }
            if (op == Ceol) {
                addChar('\n');
                if (walk.empty == 0) walk.empty = 2;
                break;
            }
            if (op == Cset) {
                for (int c = 0; c < 256; ++c)
                    if (code[at + 1 + c / 8] & (1 << (c % 8))) addChar(c);
                break;
            }
            if (op == Cexact) {
                addChar(code[at + 1]);
                break;
            }
            if (op == Canychar) {
                for (int c = 0; c < 256; ++c)
                    if (c != '\n') addChar(c);
                break;
            }
            if (op == Csyntaxspec || op == Cnotsyntaxspec) {
                const bool member = op == Csyntaxspec;
                for (int c = 0; c < 256; ++c)
                    if (bool(kWordChars[std::size_t(c)] & code[at + 1]) == member) addChar(c);
                break;
            }
            if (op == Cmatch_memory) {
                // What it consumes is unknown here: possibly nothing.
                walk.empty = 1;
                walk.conditional = true;
                break;
            }
            if (op == Cfailure_jump) {
                REGEXPR_CHECK(pending < used);
                todo[pending++] = jumpTarget(code, at);
                at += 3;
                continue;
            }
            if (op == Cjump || op == Cstar_jump || op == Cupdate_failure_jump || op == Cdummy_failure_jump ||
                op == Cempty_check_jump || op == Cguarded_loop_jump) {
                at = jumpTarget(code, at);
                continue;
            }
            if (op == Cbol || op == Cbegbuf || op == Cwordbeg || op == Cwordend || op == Cwordbound ||
                op == Cnotwordbound)
                walk.conditional = true;
            at += instructionLength(op);
        }
    }
    return true;
}

}  // namespace regexpr_detail

void regexpr_first_chars(PatternBuffer& buffer) {
    if (!buffer.first_chars || buffer.first_chars_valid || buffer.used == 0) return;
    Walk walk;
    if (!walkFirstChars(buffer.code.get(), buffer.used, 0, -1, walk)) return;
    *buffer.first_chars = walk.chars;
    buffer.empty_match = walk.empty;
    const std::uint8_t first = buffer.code[0];
    buffer.anchoring = first == Cbol ? 1 : first == Cbegbuf ? 2 : 0;
    // The search scans raw text bytes: fold char_map into the table once.
    int count = 0;
    int only = -1;
    for (int c = 0; c < 256; ++c) {
        std::uint8_t m = buffer.char_map ? (*buffer.char_map)[std::size_t(c)] : std::uint8_t(c);
        buffer.raw_first_chars[std::size_t(c)] = walk.chars[m];
        if (walk.chars[m]) ++count, only = c;
    }
    buffer.only_first_byte = std::int16_t(count == 1 ? only : -1);
    buffer.first_chars_valid = true;
}

}  // namespace quib
