// The compiler: one pass over the pattern that emits the program directly.
//
// Operators bind at five precedence levels: 0 end of pattern, 1 closing
// parenthesis, 2 alternation, 3 the anchors ^ and $, 4 everything else
// (characters, sets, groups, postfix operators).  For each level of the group
// being compiled the compiler remembers where that level's current operand
// starts in the code.  A postfix operator wraps the level-4 operand (the last
// character, set, group or escape) by inserting a jump in front of it; a bar
// inserts a failure jump in front of the level-2 operand (the alternative so
// far) and appends a forward jump whose target is unknown until the level
// drops below 2 (at ")" or the end of the pattern), when every pending jump
// inside the closed operand is patched to the current end of the code.
// Inserting shifts the code behind the insertion point; all jumps are
// relative and always lie wholly inside or outside a shifted range, so they
// stay correct.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include "reader/regexpr/regexpr.h"
#include "reader/regexpr/regexpr_program.h"

namespace quib {

namespace regexpr_detail {

[[noreturn]] void checkFailed(const char* condition, const char* file, int line) {
    std::fprintf(stderr, "regexpr: internal check failed: %s (%s:%d)\n", condition, file, line);
    std::abort();
}

}  // namespace regexpr_detail

using namespace regexpr_detail;

namespace {

// Pattern tokens, each with its precedence level.
enum Token : std::uint8_t {
    Rend,
    Rnormal,
    Ranychar,
    Rquote,
    Rbol,
    Reol,
    Roptional,
    Rstar,
    Rplus,
    Ror,
    Ropenpar,
    Rclosepar,
    Rmemory,
    Rextended_memory,
    Ropenset,
    Rbegbuf,
    Rendbuf,
    Rwordchar,
    Rnotwordchar,
    Rwordbeg,
    Rwordend,
    Rwordbound,
    Rnotwordbound,
    kTokenCount
};

constexpr int kLevels = 5;
constexpr int kMaxNesting = 100;

// The operator tables: global because the option byte is program-wide.
struct OperatorTables {
    std::uint8_t options = 0;
    bool built = false;
    std::uint8_t plain[256];
    std::uint8_t quoted[256];
    std::uint8_t precedence[kTokenCount];
};

OperatorTables& tables() {
    static OperatorTables t;
    return t;
}

// Table index of an operator character.
constexpr unsigned char ch(char c) { return static_cast<unsigned char>(c); }

void buildTables(OperatorTables& t) {
    const std::uint8_t o = t.options;
    std::memset(t.plain, Rnormal, sizeof t.plain);
    std::memset(t.quoted, Rnormal, sizeof t.quoted);
    for (int c = '0'; c <= '9'; ++c) t.quoted[c] = Rmemory;
    t.plain[ch('\\')] = Rquote;
    if (o & kRegexprNoBackslashParens) {
        t.plain[ch('(')] = Ropenpar;
        t.plain[ch(')')] = Rclosepar;
    } else {
        t.quoted[ch('(')] = Ropenpar;
        t.quoted[ch(')')] = Rclosepar;
    }
    if (o & kRegexprNoBackslashBar)
        t.plain[ch('|')] = Ror;
    else
        t.quoted[ch('|')] = Ror;
    t.plain[ch('*')] = Rstar;
    if (o & kRegexprBackslashPlusQuestion) {
        t.quoted[ch('+')] = Rplus;
        t.quoted[ch('?')] = Roptional;
    } else {
        t.plain[ch('+')] = Rplus;
        t.plain[ch('?')] = Roptional;
    }
    if (o & kRegexprNewlineSeparates) t.plain[ch('\n')] = Ror;
    t.plain[ch('[')] = Ropenset;
    t.plain[ch('^')] = Rbol;
    t.plain[ch('$')] = Reol;
    t.plain[ch('.')] = Ranychar;
    if (!(o & kRegexprNoWordEscapes)) {
        t.quoted[ch('w')] = Rwordchar;
        t.quoted[ch('W')] = Rnotwordchar;
        t.quoted[ch('<')] = Rwordbeg;
        t.quoted[ch('>')] = Rwordend;
        t.quoted[ch('b')] = Rwordbound;
        t.quoted[ch('B')] = Rnotwordbound;
        t.quoted[ch('`')] = Rbegbuf;
        t.quoted[ch('\'')] = Rendbuf;
    }
    if (o & kRegexprAnsiEscapes) t.quoted[ch('v')] = Rextended_memory;
    for (auto& p : t.precedence) p = 4;
    if (o & kRegexprTightBar) {
        t.precedence[Ror] = 3;
        t.precedence[Rbol] = 2;
        t.precedence[Reol] = 2;
    } else {
        t.precedence[Ror] = 2;
        t.precedence[Rbol] = 3;
        t.precedence[Reol] = 3;
    }
    t.precedence[Rclosepar] = 1;
    t.precedence[Rend] = 0;
    t.built = true;
}

int hexValue(std::uint8_t c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

enum class Failure { None, Op, Paren, Register, Premature, TooComplex, Memory, Hex };

const char* failureText(Failure f) {
    switch (f) {
        case Failure::None:
            return nullptr;
        case Failure::Op:
            return "Badly placed special character";
        case Failure::Paren:
            return "Badly placed parenthesis";
        case Failure::Register:
            return "Bad match register number";
        case Failure::Premature:
            return "Regular expression ends prematurely";
        case Failure::TooComplex:
            return "Regular expression too complex";
        case Failure::Memory:
            return "Out of memory";
        case Failure::Hex:
            return "Bad hexadecimal number";
    }
    return nullptr;
}

class Compiler {
  public:
    Compiler(std::string_view pattern, PatternBuffer& buf, const OperatorTables& t)
        : pattern_(pattern), buf_(buf), t_(t), map_(buf.char_map ? buf.char_map->data() : nullptr) {}

    Failure run();

  private:
    std::uint8_t mapped(std::uint8_t c) const { return map_ ? map_[c] : c; }
    bool next(std::uint8_t& c) {
        if (pos_ >= pattern_.size()) return false;
        c = std::uint8_t(pattern_[pos_++]);
        return true;
    }
    Failure reserve(std::int32_t n);
    void store(std::uint8_t b) { buf_.code[size_++] = b; }
    std::int32_t& levelStart() { return starts_[base_ + level_]; }
    void setLevelStart() { starts_[base_ + level_] = size_; }
    // Inserts a 3-byte jump at `at`, shifting the code behind it; `target`
    // is an offset in the code as it is after the insertion.
    void insertJump(std::int32_t at, Op op, std::int32_t target) {
        std::memmove(&buf_.code[at + 3], &buf_.code[at], std::size_t(size_ - at));
        buf_.code[at] = op;
        setJumpTarget(buf_.code.get(), at, target);
        size_ += 3;
    }
    bool atAlternativeEnd() const;
    Failure escapedCharacter(std::uint8_t& c);
    Failure compileSet();

    std::string_view pattern_;
    std::size_t pos_ = 0;
    PatternBuffer& buf_;
    const OperatorTables& t_;
    const std::uint8_t* map_;
    std::int32_t size_ = 0;
    int level_ = 0;
    int base_ = 0;
    std::int32_t starts_[kLevels * kMaxNesting];
    std::int32_t pendingJumps_[kMaxNesting];
    int pendingCount_ = 0;
};

// Programs longer than jump offsets can span are refused.
Failure Compiler::reserve(std::int32_t n) {
    if (size_ + n > kMaxProgramSize) return Failure::TooComplex;
    if (size_ + n <= buf_.code_size) return Failure::None;
    std::int32_t grown = buf_.code_size == 0 ? 256 : buf_.code_size;
    while (grown < size_ + n) grown *= 2;
    if (grown > kMaxProgramSize) grown = kMaxProgramSize;
    std::unique_ptr<std::uint8_t[]> code(new (std::nothrow) std::uint8_t[std::size_t(grown)]);
    if (!code) return Failure::Memory;
    if (size_ > 0) std::memcpy(code.get(), buf_.code.get(), std::size_t(size_));
    buf_.code = std::move(code);
    buf_.code_size = grown;
    return Failure::None;
}

// $ is a line end only at the end of an alternative: at the end of the
// pattern, or before the bar, a closing parenthesis or (when it separates
// alternatives) a line feed.
bool Compiler::atAlternativeEnd() const {
    if (pos_ >= pattern_.size()) return true;
    auto at = [&](std::size_t i) { return i < pattern_.size() ? std::uint8_t(pattern_[i]) : 0; };
    std::uint8_t c = at(pos_);
    bool bsBar = !(t_.options & kRegexprNoBackslashBar);
    bool bsParen = !(t_.options & kRegexprNoBackslashParens);
    if (bsBar ? (c == '\\' && at(pos_ + 1) == '|') : c == '|') return true;
    if (bsParen ? (c == '\\' && at(pos_ + 1) == ')') : c == ')') return true;
    return (t_.options & kRegexprNewlineSeparates) && c == '\n';
}

// With the escape option, \a \b \f \n \r \t \v (upper case too) stand for
// control characters and \xHH for a byte; any other escaped character for
// itself.  (\b and \v are taken by word boundaries and group references
// before this is reached.)
Failure Compiler::escapedCharacter(std::uint8_t& c) {
    switch (c) {
        case 'a':
        case 'A':
            c = 7;
            break;
        case 'b':
        case 'B':
            c = 8;
            break;
        case 'f':
        case 'F':
            c = 12;
            break;
        case 'n':
        case 'N':
            c = 10;
            break;
        case 'r':
        case 'R':
            c = 13;
            break;
        case 't':
        case 'T':
            c = 9;
            break;
        case 'v':
        case 'V':
            c = 11;
            break;
        case 'x':
        case 'X': {
            std::uint8_t hi, lo;
            if (!next(hi)) return Failure::Premature;
            if (hexValue(hi) < 0) return Failure::Hex;
            if (!next(lo)) return Failure::Premature;
            if (hexValue(lo) < 0) return Failure::Hex;
            c = std::uint8_t(hexValue(hi) * 16 + hexValue(lo));
            break;
        }
        default:
            break;
    }
    return Failure::None;
}

Failure Compiler::compileSet() {
    setLevelStart();
    if (Failure f = reserve(33); f != Failure::None) return f;
    store(Cset);
    std::int32_t bits = size_;
    for (int i = 0; i < 32; ++i) store(0);
    auto setBit = [&](int ch) { buf_.code[bits + ch / 8] |= std::uint8_t(1 << (ch % 8)); };
    const bool ansi = t_.options & kRegexprAnsiEscapes;
    std::uint8_t c;
    if (!next(c)) return Failure::Premature;
    bool complement = false;
    if (c == '^') {
        complement = true;
        if (!next(c)) return Failure::Premature;
    }
    int prev = -1;  // last single member, the start of a possible range
    bool range = false;
    for (bool first = true; c != ']' || first; first = false) {
        bool literal = false;
        if (ansi && c == '\\') {
            if (!next(c)) return Failure::Premature;
            if (Failure f = escapedCharacter(c); f != Failure::None) return f;
            literal = true;
        }
        std::uint8_t m = mapped(c);
        if (range) {
            for (int a = prev; a <= m; ++a) setBit(a);
            prev = -1;
            range = false;
        } else if (prev != -1 && c == '-' && !literal) {
            range = true;
        } else {
            setBit(m);
            prev = m;
        }
        if (!next(c)) return Failure::Premature;
    }
    if (range) setBit(mapped('-'));
    if (complement)
        for (int i = 0; i < 32; ++i) buf_.code[bits + i] ^= 0xff;
    return Failure::None;
}

Failure Compiler::run() {
    int nextRegister = 1;
    int parenDepth = 0;
    int openCount = 0;
    int openRegisters[kRegexprRegisters];
    bool beginning = true;
    level_ = 0;
    base_ = 0;
    setLevelStart();
    for (int op = -1; op != Rend;) {
        std::uint8_t c = 0;
        if (pos_ >= pattern_.size()) {
            op = Rend;
        } else {
            next(c);
            op = t_.plain[c];
            if (op == Rquote) {
                if (!next(c)) return Failure::Premature;
                op = t_.quoted[c];
                if (op == Rnormal && (t_.options & kRegexprAnsiEscapes)) {
                    if (Failure f = escapedCharacter(c); f != Failure::None) return f;
                }
            }
        }
        int level = t_.precedence[op];
        if (level > level_) {
            for (++level_; level_ < level; ++level_) setLevelStart();
            setLevelStart();
        } else if (level < level_) {
            level_ = level;
            for (; pendingCount_ > 0 && pendingJumps_[pendingCount_ - 1] >= levelStart(); --pendingCount_)
                setJumpTarget(buf_.code.get(), pendingJumps_[pendingCount_ - 1], size_);
        }
        const bool strict = t_.options & kRegexprContextIndependentOps;
        // A misplaced operator is an error, or else an ordinary character.
        auto misplaced = [&]() { return strict ? Failure::Op : Failure::None; };
        Op emit = Cend;
        bool withArg = false;
        std::uint8_t arg = 0;
        switch (op) {
            case Rend:
                break;
            case Rnormal:
                emit = Cexact, withArg = true, arg = mapped(c);
                break;
            case Ranychar:
                emit = Canychar;
                break;
            case Rbol:
                if (!beginning) {
                    if (strict) return Failure::Op;
                    emit = Cexact, withArg = true, arg = mapped(c);
                    break;
                }
                emit = Cbol;
                break;
            case Reol:
                if (!atAlternativeEnd()) {
                    if (strict) return Failure::Op;
                    emit = Cexact, withArg = true, arg = mapped(c);
                    break;
                }
                emit = Ceol;
                break;
            case Roptional:
            case Rstar:
            case Rplus: {
                if (beginning) {
                    if (Failure f = misplaced(); f != Failure::None) return f;
                    emit = Cexact, withArg = true, arg = mapped(c);
                    break;
                }
                std::int32_t start = levelStart();
                if (start == size_) break;  // nothing to repeat
                if (Failure f = reserve(op == Roptional ? 3 : op == Rstar ? 6 : 9); f != Failure::None)
                    return f;
                if (op == Roptional) {
                    insertJump(start, Cfailure_jump, size_ + 3);
                    break;
                }
                insertJump(start, Cfailure_jump, size_ + 6);
                // The star jump goes back to the failure jump at `start`.
                buf_.code[size_] = Cstar_jump;
                setJumpTarget(buf_.code.get(), size_, start);
                size_ += 3;
                // x+ enters the loop past its failure jump, so x runs once.
                if (op == Rplus) insertJump(start, Cdummy_failure_jump, start + 6);
                break;
            }
            case Ror:
                if (Failure f = reserve(6); f != Failure::None) return f;
                insertJump(levelStart(), Cfailure_jump, size_ + 6);
                if (pendingCount_ >= kMaxNesting) return Failure::TooComplex;
                store(Cjump);
                pendingJumps_[pendingCount_++] = size_ - 1;
                store(0);
                store(0);
                setLevelStart();
                break;
            case Ropenpar:
                setLevelStart();
                if (nextRegister < kRegexprRegisters) {
                    buf_.has_groups = true;
                    if (Failure f = reserve(2); f != Failure::None) return f;
                    store(Cstart_memory);
                    store(std::uint8_t(nextRegister));
                    openRegisters[openCount++] = nextRegister++;
                }
                if (base_ >= (kMaxNesting - 1) * kLevels) return Failure::TooComplex;
                ++parenDepth;
                base_ += kLevels;
                level_ = 0;
                setLevelStart();
                break;
            case Rclosepar:
                if (parenDepth <= 0) return Failure::Paren;
                base_ -= kLevels;
                level_ = t_.precedence[Ropenpar];
                --parenDepth;
                if (parenDepth < openCount) {
                    if (Failure f = reserve(2); f != Failure::None) return f;
                    store(Cend_memory);
                    store(std::uint8_t(openRegisters[--openCount]));
                }
                break;
            case Rmemory:
                if (c == '0') return Failure::Register;
                buf_.has_groups = true;
                buf_.has_back_references = true;
                emit = Cmatch_memory, withArg = true, arg = std::uint8_t(c - '0');
                break;
            case Rextended_memory: {
                std::uint8_t d1, d2;
                if (!next(d1) || !next(d2)) return Failure::Premature;
                if (d1 < '0' || d1 > '9' || d2 < '0' || d2 > '9') return Failure::Register;
                int reg = (d1 - '0') * 10 + (d2 - '0');
                if (reg <= 0 || reg >= kRegexprRegisters) return Failure::Register;
                buf_.has_groups = true;
                buf_.has_back_references = true;
                emit = Cmatch_memory, withArg = true, arg = std::uint8_t(reg);
                break;
            }
            case Ropenset:
                if (Failure f = compileSet(); f != Failure::None) return f;
                break;
            case Rbegbuf:
                emit = Cbegbuf;
                break;
            case Rendbuf:
                emit = Cendbuf;
                break;
            case Rwordchar:
                emit = Csyntaxspec, withArg = true, arg = kWordClass;
                break;
            case Rnotwordchar:
                emit = Cnotsyntaxspec, withArg = true, arg = kWordClass;
                break;
            case Rwordbeg:
                emit = Cwordbeg;
                break;
            case Rwordend:
                emit = Cwordend;
                break;
            case Rwordbound:
                emit = Cwordbound;
                break;
            case Rnotwordbound:
                emit = Cnotwordbound;
                break;
            default:
                REGEXPR_CHECK(!"unknown pattern token");
        }
        if (emit != Cend) {
            setLevelStart();
            if (Failure f = reserve(withArg ? 2 : 1); f != Failure::None) return f;
            store(emit);
            if (withArg) store(arg);
        }
        beginning = op == Ropenpar || op == Ror;
    }
    if (base_ != 0) return Failure::Paren;
    REGEXPR_CHECK(pendingCount_ == 0);
    if (Failure f = reserve(1); f != Failure::None) return f;
    store(Cend);
    buf_.used = size_;
    return Failure::None;
}

}  // namespace

std::uint8_t regexpr_set_options(std::uint8_t options) {
    OperatorTables& t = tables();
    std::uint8_t previous = t.options;
    t.options = options;
    buildTables(t);
    return previous;
}

const char* regexpr_compile(std::string_view pattern, PatternBuffer& buffer) {
    OperatorTables& t = tables();
    if (!t.built) buildTables(t);
    buffer.used = 0;
    buffer.first_chars_valid = false;
    buffer.has_groups = false;
    buffer.has_back_references = false;
    buffer.empty_match = 0;
    buffer.anchoring = 0;
    buffer.only_first_byte = -1;
    buffer.loop_exits.clear();
    Compiler compiler(pattern, buffer, t);
    Failure f = compiler.run();
    if (f != Failure::None) buffer.used = 0;
    return failureText(f);
}

}  // namespace quib
