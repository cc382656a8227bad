// The matcher and the searches.
//
// Matching runs the program as a backtracking machine.  A failure jump
// pushes a failure point (a code offset and a text position); when an
// instruction fails, the newest failure point is popped and execution goes
// on from there.  The first 128 failure points live in the caller's frame,
// then they move once into an allocated stack of 4100; when that is full
// the match gives up with -2.  A search also gives up with -2 after
// the buffer's backtrack_limit of failure points have been popped, so that
// no pattern can keep it busy for longer than a fraction of a second.
//
// Loops.  x* compiles to
//     L: Cfailure_jump E;  x;  Cstar_jump L;  E:
// so each turn pushes a failure point to leave the loop.  The first time a
// star jump runs it looks at its loop and rewrites itself:
//   - when x can match the empty text it becomes a jump that fails when the
//     turn consumed nothing (as x+ needs, its first turn may), so the loop
//     can never spin in place;
//   - when x begins with a character that cannot follow the loop, contains
//     no jumps, and nothing after the loop succeeds or fails depending on
//     where it is tried without consuming a character, a later exit can
//     never need an earlier one, so it becomes an update failure jump: each
//     turn moves the loop's one failure point forward instead of pushing a
//     new one, and a run of any length costs one failure point;
//   - otherwise the loop keeps a failure point per turn, but the star jump
//     pushes it itself, and only where the next character can follow the
//     loop: .*x backtracks only to the x's it passed.
// The rewrite keeps the program's meaning, so it stays in the buffer.
//
// Registers.  Group starts and ends are only kept when the caller wants
// registers or the pattern refers back to groups.  Their values are undone
// on backtracking: the first change of a register after a failure point
// was pushed logs the old value, and popping that failure point restores
// the log down to where it was.  An update failure jump makes its failure
// point stand for the current state; the log entries it no longer needs
// are folded (at most one per register is kept for the older points).
//
// Text.  Positions are offsets into the whole text; with two halves a
// character is fetched from the half it lies in.  mstop is the end of the
// text for every instruction: nothing at or beyond it is read.
#include <algorithm>
#include <cstring>
#include <new>

#include "reader/regexpr/regexpr.h"
#include "reader/regexpr/regexpr_program.h"

namespace quib {

using namespace regexpr_detail;

namespace {

constexpr int kFailureStackOnFrame = 128;
constexpr int kFailureStackAllocated = 4100;

struct FailurePoint {
    std::int32_t code;        // where to go on
    std::int32_t pos;         // text position; -1 for a placeholder (dummy) point
    std::uint32_t frame;      // identifies the register state this point restores
    std::int32_t undoHeight;  // undo log height to restore to
    std::int32_t retainBase;  // undo log height when the point was first pushed
};

struct Undo {
    std::int32_t start;
    std::int32_t end;
    std::uint32_t savedIn;
    std::int32_t reg;
};

bool walkBody(std::uint8_t op) {
    return op == Cbol || op == Ceol || op == Cbegbuf || op == Cendbuf || op == Cwordbeg || op == Cwordend ||
           op == Cwordbound || op == Cnotwordbound;
}

bool isJump(std::uint8_t op) {
    return op == Cjump || op == Cstar_jump || op == Cfailure_jump || op == Cupdate_failure_jump ||
           op == Cdummy_failure_jump || op == Cempty_check_jump || op == Cguarded_loop_jump;
}

// Decides what the star jump at `s` becomes (see the file comment).
void rewriteStarJump(PatternBuffer& buf, std::int32_t s) {
    std::uint8_t* code = buf.code.get();
    const std::int32_t used = buf.used;
    const std::int32_t loop = jumpTarget(code, s);
    REGEXPR_CHECK(loop >= 0 && loop < s && code[loop] == Cfailure_jump);
    const std::int32_t body = loop + 3;
    Walk walk;
    if (!walkFirstChars(code, used, body, s, walk, WalkMode::StepOverMaybeEmpty) || walk.reachedStop) {
        code[s] = Cempty_check_jump;
        return;
    }
    if (!walkFirstChars(code, used, s + 3, -1, walk)) {
        code[s] = Cjump;
        return;
    }
    // A loop that keeps one failure point per turn: push it only where
    // the loop can be left, that is before a character that can follow.
    auto pushPerTurn = [&] {
        if (walk.empty == 1) {
            code[s] = Cjump;
            return;
        }
        PatternBuffer::LoopExit exit{s, {}};
        std::copy(walk.chars.begin(), walk.chars.end(), exit.follows.begin());
        exit.follows[256] = walk.empty == 2;
        buf.loop_exits.push_back(exit);
        code[s] = Cguarded_loop_jump;
    };
    if (walk.conditional) return pushPerTurn();
    std::int32_t i = body;
    while (i < s && (walkBody(code[i]) || code[i] == Cstart_memory || code[i] == Cend_memory))
        i += instructionLength(code[i]);
    bool overlaps = true;
    if (i < s) {
        switch (code[i]) {
            case Cexact:
                overlaps = walk.chars[code[i + 1]];
                break;
            case Cset:
                overlaps = false;
                for (int c = 0; c < 256 && !overlaps; ++c)
                    overlaps = (code[i + 1 + c / 8] & (1 << (c % 8))) && walk.chars[std::size_t(c)];
                break;
            case Canychar:
                overlaps = false;
                for (int c = 0; c < 256 && !overlaps; ++c) overlaps = c != '\n' && walk.chars[std::size_t(c)];
                break;
            default:
                break;
        }
    }
    if (overlaps) return pushPerTurn();
    for (i += instructionLength(code[i]); i < s; i += instructionLength(code[i])) {
        REGEXPR_CHECK(code[i] != Cend);
        if (isJump(code[i])) return pushPerTurn();
    }
    code[s] = Cupdate_failure_jump;
    setJumpTarget(code, s, body);
}

// State of one search (or one direct match); reused by every start
// position it tries so the allocated stacks are made at most once.
class Matcher {
  public:
    Matcher(PatternBuffer& buf, const char* t1, std::int32_t size1, const char* t2, std::int32_t size2,
            std::int32_t stop, bool wantRegisters)
        : buf_(buf),
          s1_(reinterpret_cast<const std::uint8_t*>(t1)),
          s2_(reinterpret_cast<const std::uint8_t*>(t2)),
          size1_(size1),
          size2_(size2),
          stop_(stop),
          map_(buf.char_map ? buf.char_map->data() : kIdentity.data()),
          track_((wantRegisters && buf.has_groups) || buf.has_back_references),
          budget(buf.backtrack_limit) {}

    std::int32_t run(std::int32_t pos, MatchRegisters* regs) {
        const bool two = size2_ > 0;
        if (track_) return two ? runImpl<true, true>(pos, regs) : runImpl<false, true>(pos, regs);
        return two ? runImpl<true, false>(pos, regs) : runImpl<false, false>(pos, regs);
    }

    std::uint8_t at(std::int32_t p) const { return p < size1_ ? s1_[p] : s2_[p - size1_]; }

  private:
    static constexpr std::array<std::uint8_t, 256> kIdentity = [] {
        std::array<std::uint8_t, 256> m{};
        for (int c = 0; c < 256; ++c) m[std::size_t(c)] = std::uint8_t(c);
        return m;
    }();

    template <bool kTwo, bool kTrack>
    std::int32_t runImpl(std::int32_t pos, MatchRegisters* regs);

    bool growFailureStack() {
        if (fs_ != small_) return false;
        if (!big_) big_.reset(new (std::nothrow) FailurePoint[kFailureStackAllocated]);
        if (!big_) return false;
        std::memcpy(big_.get(), small_, sizeof small_);
        fs_ = big_.get();
        cap_ = kFailureStackAllocated;
        return true;
    }
    bool growUndo() {
        std::int32_t cap = undoCap_ * 2;
        std::unique_ptr<Undo[]> grown(new (std::nothrow) Undo[std::size_t(cap)]);
        if (!grown) return false;
        std::memcpy(grown.get(), undo_, sizeof(Undo) * std::size_t(undoTop_));
        undoBig_ = std::move(grown);
        undo_ = undoBig_.get();
        undoCap_ = cap;
        return true;
    }
    // Logs a register's value before its first change since the newest
    // failure point.
    bool save(int r) {
        if (savedIn_[r] == frame_) return true;
        if (undoTop_ == undoCap_ && !growUndo()) return false;
        undo_[undoTop_++] = {start_[r], end_[r], savedIn_[r], r};
        savedIn_[r] = frame_;
        return true;
    }
    void unwind(std::int32_t height) {
        while (undoTop_ > height) {
            const Undo& u = undo_[--undoTop_];
            start_[u.reg] = u.start;
            end_[u.reg] = u.end;
            savedIn_[u.reg] = u.savedIn;
        }
    }
    // The failure point `f` now stands for the current state: the entries
    // logged since it was pushed stay only where an older point needs
    // them, one per register.
    void foldUndo(FailurePoint& f) {
        std::int32_t kept = f.undoHeight;
        for (std::int32_t i = f.undoHeight; i < undoTop_; ++i) {
            bool known = false;
            for (std::int32_t j = f.retainBase; j < kept && !known; ++j) known = undo_[j].reg == undo_[i].reg;
            if (!known) undo_[kept++] = undo_[i];
        }
        undoTop_ = kept;
        f.undoHeight = kept;
    }

    PatternBuffer& buf_;
    const std::uint8_t* s1_;
    const std::uint8_t* s2_;
    std::int32_t size1_, size2_, stop_;
    const std::uint8_t* map_;
    bool track_;

    FailurePoint small_[kFailureStackOnFrame];
    std::unique_ptr<FailurePoint[]> big_;
    FailurePoint* fs_ = small_;
    int cap_ = kFailureStackOnFrame;

    std::int32_t start_[kRegexprRegisters];
    std::int32_t end_[kRegexprRegisters];
    std::uint32_t savedIn_[kRegexprRegisters];
    std::uint32_t frame_ = 0;
    std::uint32_t frameCounter_ = 0;
    Undo undoSmall_[32];
    std::unique_ptr<Undo[]> undoBig_;
    Undo* undo_ = undoSmall_;
    std::int32_t undoTop_ = 0;
    std::int32_t undoCap_ = 32;

  public:
    std::int64_t budget;
};

template <bool kTwo, bool kTrack>
std::int32_t Matcher::runImpl(std::int32_t pos, MatchRegisters* regs) {
    std::uint8_t* const code = buf_.code.get();
    const std::uint8_t* const map = map_;
    const std::int32_t stop = stop_;
    auto ch = [&](std::int32_t p) -> std::uint8_t {
        if constexpr (kTwo)
            return p < size1_ ? s1_[p] : s2_[p - size1_];
        else
            return s1_[p];
    };
    auto isWord = [&](std::int32_t p) { return kWordChars[ch(p)] != 0; };

    fs_ = small_;
    cap_ = kFailureStackOnFrame;
    int top = 0;
    if constexpr (kTrack) {
        for (int r = 0; r < kRegexprRegisters; ++r) start_[r] = end_[r] = -1, savedIn_[r] = 0;
        frame_ = frameCounter_ = 0;
        undoTop_ = 0;
    }
    auto push = [&](std::int32_t target, std::int32_t p) -> bool {
        if (top == cap_ && !growFailureStack()) return false;
        std::int32_t h = 0;
        if constexpr (kTrack) {
            frame_ = ++frameCounter_;
            h = undoTop_;
        }
        fs_[top++] = {target, p, frame_, h, h};
        return true;
    };

    std::int32_t pc = 0;
    std::int32_t p = pos;
    // Every jump target lies inside the program by construction, so the
    // loop does not check pc.
    for (;;) {
        bool ok = true;
        switch (code[pc]) {
            case Cend:
                if (regs) {
                    regs->start[0] = pos;
                    regs->end[0] = p;
                    for (int r = 1; r < kRegexprRegisters; ++r) {
                        bool recorded = false;
                        if constexpr (kTrack) recorded = end_[r] >= 0 && start_[r] >= 0;
                        regs->start[r] = recorded ? start_[r] : -1;
                        regs->end[r] = recorded ? end_[r] : -1;
                    }
                }
                return p - pos;
            case Cbol:
                ok = p == 0 || ch(p - 1) == '\n';
                pc += 1;
                break;
            case Ceol:
                ok = p == stop || ch(p) == '\n';
                pc += 1;
                break;
            case Cset:
                ok = p < stop && (code[pc + 1 + map[ch(p)] / 8] & (1 << (map[ch(p)] % 8)));
                p += 1;
                pc += 33;
                break;
            case Cexact:
                ok = p < stop && map[ch(p)] == code[pc + 1];
                p += 1;
                pc += 2;
                break;
            case Canychar:
                ok = p < stop && map[ch(p)] != '\n';
                p += 1;
                pc += 1;
                break;
            case Cstart_memory:
                if constexpr (kTrack) {
                    int r = code[pc + 1];
                    if (!save(r)) return -2;
                    start_[r] = p;
                }
                pc += 2;
                break;
            case Cend_memory:
                if constexpr (kTrack) {
                    int r = code[pc + 1];
                    if (!save(r)) return -2;
                    end_[r] = p;
                }
                pc += 2;
                break;
            case Cmatch_memory: {
                ok = false;
                if constexpr (kTrack) {
                    int r = code[pc + 1];
                    std::int32_t s = start_[r], e = end_[r];
                    if (s >= 0 && e >= s && e - s <= stop - p) {
                        ok = true;
                        for (std::int32_t k = 0; k < e - s && ok; ++k) ok = map[ch(s + k)] == map[ch(p + k)];
                        p += e - s;
                    }
                }
                pc += 2;
                break;
            }
            case Cjump:
                pc = jumpTarget(code, pc);
                break;
            case Cstar_jump:
                rewriteStarJump(buf_, pc);
                break;  // runs again as what it became
            case Cfailure_jump:
                if (!push(jumpTarget(code, pc), p)) return -2;
                pc += 3;
                break;
            case Cupdate_failure_jump: {
                REGEXPR_CHECK(top > 0);
                FailurePoint& f = fs_[top - 1];
                f.pos = p;
                if constexpr (kTrack) {
                    foldUndo(f);
                    f.frame = frame_ = ++frameCounter_;
                }
                pc = jumpTarget(code, pc);
                break;
            }
            case Cdummy_failure_jump: {
                REGEXPR_CHECK(code[pc + 3] == Cfailure_jump);
                // The placeholder leaves the loop if a later update fills
                // in its position.
                if (!push(jumpTarget(code, pc + 3), -1)) return -2;
                pc = jumpTarget(code, pc);
                break;
            }
            case Cguarded_loop_jump: {
                const PatternBuffer::LoopExit* exit = &buf_.loop_exits.front();
                while (exit->at != pc) ++exit;
                if (exit->follows[p < stop ? map[ch(p)] : 256] && !push(pc + 3, p)) return -2;
                pc = jumpTarget(code, pc) + 3;
                break;
            }
            case Cempty_check_jump: {
                // The loop's newest failure point (its exit) holds where
                // this turn began.  A turn that consumed nothing fails: the
                // loop is left from that failure point instead.
                const std::int32_t exit = pc + 3;
                for (int k = top - 1; k >= 0; --k)
                    if (fs_[k].code == exit) {
                        ok = fs_[k].pos != p;
                        break;
                    }
                pc = jumpTarget(code, pc);
                break;
            }
            case Cbegbuf:
                ok = p == 0;
                pc += 1;
                break;
            case Cendbuf:
                ok = p == stop;
                pc += 1;
                break;
            case Cwordbeg:
                ok = p < stop && isWord(p) && (p == 0 || !isWord(p - 1));
                pc += 1;
                break;
            case Cwordend:
                ok = p > 0 && isWord(p - 1) && (p == stop || !isWord(p));
                pc += 1;
                break;
            case Cwordbound:
                ok = p == 0 || p == stop || isWord(p - 1) != isWord(p);
                pc += 1;
                break;
            case Cnotwordbound:
                ok = p != 0 && p != stop && isWord(p - 1) == isWord(p);
                pc += 1;
                break;
            case Csyntaxspec:
            case Cnotsyntaxspec:
                ok = p < stop && bool(kWordChars[map[ch(p)]] & code[pc + 1]) == (code[pc] == Csyntaxspec);
                p += 1;
                pc += 2;
                break;
            default:
                REGEXPR_CHECK(!"unknown operation code");
        }
        if (ok) continue;
        // Backtrack to the newest failure point that is not a placeholder.
        for (;;) {
            if (top == 0) return -1;
            const FailurePoint& f = fs_[--top];
            if (f.pos < 0) continue;
            if (--budget < 0) return -2;
            pc = f.code;
            p = f.pos;
            if constexpr (kTrack) {
                unwind(f.undoHeight);
                frame_ = top > 0 ? fs_[top - 1].frame : 0;
            }
            break;
        }
    }
}

void checkPositions(std::int32_t pos, std::int32_t size1, std::int32_t size2, std::int32_t mstop) {
    REGEXPR_CHECK(pos >= 0 && size1 >= 0 && size2 >= 0 && mstop >= 0);
    REGEXPR_CHECK(std::int64_t(mstop) <= std::int64_t(size1) + size2);
    REGEXPR_CHECK(pos <= mstop);
}

}  // namespace

std::int32_t regexpr_match(PatternBuffer& buffer, const char* text1, std::int32_t size1, const char* text2,
                           std::int32_t size2, std::int32_t pos, MatchRegisters* registers,
                           std::int32_t mstop) {
    checkPositions(pos, size1, size2, mstop);
    if (buffer.used == 0) return -1;
    Matcher m(buffer, text1, size1, text2, size2, mstop, registers != nullptr);
    return m.run(pos, registers);
}

std::int32_t regexpr_search_halves(PatternBuffer& buffer, const char* text1, std::int32_t size1,
                                   const char* text2, std::int32_t size2, std::int32_t pos,
                                   std::int32_t range, MatchRegisters* registers, std::int32_t mstop) {
    checkPositions(pos, size1, size2, mstop);
    const std::int64_t total = std::int64_t(size1) + size2;
    REGEXPR_CHECK(std::int64_t(pos) + range + 1 >= 0 && std::int64_t(pos) + range - 1 <= total);
    if (buffer.used == 0) return -1;
    if (buffer.first_chars && !buffer.first_chars_valid) regexpr_first_chars(buffer);
    const bool skip = buffer.first_chars && buffer.first_chars_valid && buffer.empty_match != 1;
    const std::uint8_t* const raw = buffer.raw_first_chars.data();
    const std::uint8_t anchoring = buffer.first_chars_valid ? buffer.anchoring : 0;
    const bool forward = range >= 0;

    // Candidates lo..hi; none lies past mstop.
    std::int32_t lo = std::int32_t(std::max<std::int64_t>(0, forward ? pos : std::int64_t(pos) + range));
    std::int32_t hi = std::int32_t(std::min<std::int64_t>(mstop, forward ? std::int64_t(pos) + range : pos));
    if (anchoring == 2) {
        if (lo > 0) return -1;
        hi = std::min(hi, 0);
    }
    if (lo > hi) return -1;

    Matcher m(buffer, text1, size1, text2, size2, mstop, registers != nullptr);
    const auto* s1 = reinterpret_cast<const std::uint8_t*>(text1);
    const auto* s2 = reinterpret_cast<const std::uint8_t*>(text2);
    const int only = buffer.only_first_byte;

    // First position in [p, limit) whose byte can begin a match, or limit.
    auto skipForward = [&](std::int32_t p, std::int32_t limit) {
        auto scan = [&](const std::uint8_t* b, const std::uint8_t* e) {
            if (only >= 0) {
                const void* hit = std::memchr(b, only, std::size_t(e - b));
                return hit ? static_cast<const std::uint8_t*>(hit) : e;
            }
            while (b != e && !raw[*b]) ++b;
            return b;
        };
        if (p < size1) {
            std::int32_t e = std::min(limit, size1);
            std::int32_t q = std::int32_t(scan(s1 + p, s1 + e) - s1);
            if (q < e) return q;
            p = e;
        }
        if (p < limit) p = size1 + std::int32_t(scan(s2 + (p - size1), s2 + (limit - size1)) - s2);
        return p;
    };
    // Last position in [lo, p] whose byte can begin a match, or lo - 1.
    auto skipBackward = [&](std::int32_t p, std::int32_t low) {
        while (p >= low && !raw[m.at(p)]) --p;
        return p;
    };
    // First line feed in [p, limit), or -1.
    auto findLineFeed = [&](std::int32_t p, std::int32_t limit) -> std::int32_t {
        if (p < size1) {
            std::int32_t e = std::min(limit, size1);
            if (const void* hit = std::memchr(s1 + p, '\n', std::size_t(e - p)))
                return std::int32_t(static_cast<const std::uint8_t*>(hit) - s1);
            p = e;
        }
        if (p < limit)
            if (const void* hit = std::memchr(s2 + (p - size1), '\n', std::size_t(limit - p)))
                return size1 + std::int32_t(static_cast<const std::uint8_t*>(hit) - s2);
        return -1;
    };

    if (forward) {
        for (std::int32_t p = lo; p <= hi;) {
            // A program that starts with a line-start test can only match
            // at the text start or after a line feed: go there first.
            if (anchoring == 1 && p != 0 && m.at(p - 1) != '\n') {
                std::int32_t lf = findLineFeed(p, std::min(hi, mstop));
                if (lf < 0) return -1;
                p = lf + 1;
            }
            if (skip) {
                const bool canStart = p < mstop ? raw[m.at(p)] != 0 : buffer.empty_match != 0;
                if (!canStart && anchoring == 1) {
                    ++p;
                    continue;
                }
                const std::int32_t limit = std::min(hi + 1, mstop);
                if (!canStart) p = skipForward(p, limit);
                if (p == limit) {
                    // Only the end of the text is left, where no character
                    // can start a match.
                    if (limit == mstop && mstop <= hi && buffer.empty_match != 0)
                        p = mstop;
                    else
                        return -1;
                }
                if (anchoring == 1 && p != 0 && m.at(p - 1) != '\n') continue;
            }
            std::int32_t r = m.run(p, registers);
            if (r >= 0) return p;
            if (r == -2) return -2;
            ++p;
        }
        return -1;
    }
    for (std::int32_t p = hi; p >= lo;) {
        if (skip) {
            if (p == mstop) {
                if (buffer.empty_match == 0) {
                    --p;
                    continue;
                }
            } else {
                p = skipBackward(p, lo);
                if (p < lo) return -1;
            }
        }
        if (anchoring == 1 && p != 0 && m.at(p - 1) != '\n') {
            --p;
            continue;
        }
        std::int32_t r = m.run(p, registers);
        if (r >= 0) return p;
        if (r == -2) return -2;
        --p;
    }
    return -1;
}

std::int32_t regexpr_search(PatternBuffer& buffer, const char* text, std::int32_t size, std::int32_t pos,
                            std::int32_t range, MatchRegisters* registers) {
    return regexpr_search_halves(buffer, text, size, nullptr, 0, pos, range, registers, size);
}

}  // namespace quib
