// The engine against the C library's GNU regex, and against itself.
//
// Thousands of patterns are generated (fixed seed) from the part of the
// language both engines read the same way with the reader's options, and
// each is searched for in generated texts.  Both must find a match or not,
// and agree on where the first one starts.  (Where matches end, and groups,
// may differ: the C library picks the longest match at a position, this
// engine the first one its backtracking reaches.)
//
// Left out of the shared subset, on purpose:
//   - the underscore: a word character there, not here;
//   - \b at the ends of the text: here both ends are always a word
//     boundary; there only next to a word character.  Texts searched with
//     it begin and end with a word character, where both agree;
//   - \W with the case-blind map: the C library maps the whole pattern,
//     escape letters included, so \W turns into \w there;
//   - \B, which the C library gets wrong after a loop: a*\B finds an empty
//     match at 4 in "1\n1a.c1" (a boundary) and misses the one at 3;
//   - anchors and zero-width escapes inside repeated pieces, which the C
//     library gets wrong: (^.)+1|a[^c] finds nothing in "ac1a 1";
//   - misplaced operators and anchors, reversed ranges, "[:" and ranges
//     ending in "-" inside sets: one of the two refuses them or reads them
//     differently;
//   - back-references to a group not yet closed or in another alternative,
//     and repeated zero-width escapes, all of which the C library refuses;
//   - back-references to a group that may take no part in the match (in an
//     alternation or an optional piece): the reference fails here, and
//     matches the empty text there;
//   - back-references to a group inside a repeated piece, which the C
//     library gets wrong: (.b?)+\1 finds "bb" at 1 in "Abb", missing the
//     match "A" "b" "b" at 0;
//   - loops around back-references, on which the C library can crash;
//   - back-references in patterns with anchors or zero-width escapes, which
//     the C library gets wrong: ((\B)*\b)-\1 finds nothing in "b-b" though
//     ((\B)*\b)- matches there with an empty group, and (^\)*.?)+(\B\1+.).
//     reports a match in "a .ab" where \B can hold at no reachable place.
//
// The same cases also compare this engine's fast paths with its plain
// ones: a search (first-character skip, anchoring) must find the first and,
// backwards, the last position where regexpr_match succeeds, and a text cut
// into two halves must give what the whole text gives.
#include <gtest/gtest.h>
#include <regex.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "reader/regexpr/regexpr.h"

namespace quib {
namespace {

constexpr unsigned kSeed = 20261213;
constexpr int kPatterns = 4000;
constexpr int kTextsPerPattern = 8;

class Generator {
  public:
    explicit Generator(unsigned seed) : rng_(seed) {}

    int pick(int n) { return int(rng_() % unsigned(n)); }
    bool chance(int percent) { return pick(100) < percent; }

    // A pattern of the shared subset; `caseBlind` leaves out \W and \B.
    std::string pattern(bool caseBlind) {
        caseBlind_ = caseBlind;
        backReferenceMode_ = chance(35);
        groups_ = 0;
        closed_.clear();
        usesBoundary_ = false;
        return alternatives(0);
    }
    bool usesBoundary() const { return usesBoundary_; }

    std::string text(bool wordEnds) {
        static const char kAlphabet[] = "abcaAbB- 1\n.";
        std::string t;
        int length = pick(14) + (wordEnds ? 1 : 0);
        for (int i = 0; i < length; ++i) t += kAlphabet[pick(sizeof kAlphabet - 1)];
        if (wordEnds) {
            t.front() = "abA1"[pick(4)];
            t.back() = "abA1"[pick(4)];
        }
        return t;
    }

  private:
    // A back-reference names only a group that surely took part in every
    // match that reaches it: closed earlier in the same branch, not inside
    // an alternation or a repeated piece.
    std::string alternatives(int depth) {
        const std::vector<int> before = closed_;
        std::string out = branch(depth);
        int more = depth < 2 && chance(35) ? 1 + pick(2) : 0;
        for (int i = 0; i < more; ++i) {
            closed_ = before;
            out += "|" + branch(depth);
        }
        if (more > 0) closed_ = before;
        return out;
    }
    std::string branch(int depth) {
        std::string out;
        const bool anchors = !backReferenceMode_ && loops_ == 0;
        if (anchors && chance(8)) out += "^";
        int pieces = chance(5) ? 0 : 1 + pick(3);
        for (int i = 0; i < pieces; ++i) out += piece(depth);
        if (anchors && chance(8)) out += "$";
        return out;
    }
    // Zero-width escapes are not repeated: the C library refuses that.
    // Nor is a group that holds a back-reference: the C library can recurse
    // without end on such loops (for instance "(((.?)*\3)*)*").
    std::string piece(int depth) {
        const int backReferencesBefore = backReferences_;
        std::string postfix;
        if (chance(30)) postfix += "*+?"[pick(3)];
        if (chance(3)) postfix += "*+?"[pick(3)];
        loops_ += postfix.empty() ? 0 : 1;
        std::string out = atom(depth);
        loops_ -= postfix.empty() ? 0 : 1;
        if (out[0] == '(' && backReferences_ != backReferencesBefore) return out;
        if (out.size() == 2 && out[0] == '\\' && std::strchr("<>b`'", out[1])) return out;
        return out + postfix;
    }
    std::string atom(int depth) {
        int kind = pick(100);
        if (kind < 45) return literal();
        if (kind < 52) return ".";
        if (kind < 64) return set();
        if (kind < 82 && depth < 3) {
            int number = ++groups_;
            std::string inside = alternatives(depth + 1);
            if (number <= 9 && loops_ == 0) closed_.push_back(number);
            return "(" + inside + ")";
        }
        if (kind < 88 && backReferenceMode_ && !closed_.empty() && ++backReferences_)
            return "\\" + std::to_string(closed_[std::size_t(pick(int(closed_.size())))]);
        static const char* const kEscapes[] = {"\\w", "\\W", "\\<", "\\>", "\\b", "\\`", "\\'"};
        std::string e = kEscapes[pick(backReferenceMode_ || loops_ > 0 ? 2 : 7)];
        if (caseBlind_ && e == "\\W") e = "\\w";
        if (e == "\\b") usesBoundary_ = true;
        return e;
    }
    std::string literal() {
        static const char* const kLiterals[] = {"a",   "a",   "b",   "b",   "c",   "A",   "-",
                                                " ",   "1",   "\\.", "\\*", "\\+", "\\?", "\\(",
                                                "\\)", "\\|", "\\^", "\\$", "\\["};
        return kLiterals[pick(sizeof kLiterals / sizeof *kLiterals)];
    }
    std::string set() {
        static const char kMembers[] = "abc1- .\n";
        std::string out = chance(30) ? "[^" : "[";
        const bool bracketFirst = chance(10);
        if (bracketFirst) out += "]";
        int members = 1 + pick(3);
        for (int i = 0; i < members; ++i) {
            if (chance(25) && !(bracketFirst && i == 0)) {
                char lo = "a0 "[pick(3)];
                out += lo;
                out += '-';
                out += char(lo + pick(3));
            } else {
                char c = kMembers[pick(sizeof kMembers - 1)];
                // A minus only first or last, and not after a leading ]
                // (the C library would read "]-x" as a range).
                if (c == '-' && ((i > 0 && i < members - 1) || bracketFirst)) c = 'b';
                out += c;
            }
        }
        return out + "]";
    }

    std::mt19937 rng_;
    bool caseBlind_ = false;
    bool backReferenceMode_ = false;  // back-references, but no anchors or zero-width escapes
    bool usesBoundary_ = false;
    int groups_ = 0;
    int loops_ = 0;  // repeated pieces being generated around the current one
    int backReferences_ = 0;
    std::vector<int> closed_;
};

std::string shown(const std::string& s) {
    std::string out;
    for (char c : s) out += c == '\n' ? std::string("\\n") : std::string(1, c);
    return out;
}

struct GnuRegex {
    re_pattern_buffer buf{};
    unsigned char translate[256];
    char fastmap[256];
    const char* error = nullptr;

    GnuRegex(const std::string& pattern, bool caseBlind) {
        re_syntax_options = RE_NO_BK_PARENS | RE_NO_BK_VBAR | RE_CONTEXT_INDEP_OPS | RE_CONTEXT_INVALID_OPS;
        for (int c = 0; c < 256; ++c) translate[c] = kRegexprLowerCaseMap[std::size_t(c)];
        buf.translate = caseBlind ? translate : nullptr;
        buf.fastmap = fastmap;
        error = re_compile_pattern(pattern.data(), pattern.size(), &buf);
    }
    ~GnuRegex() {
        buf.translate = nullptr;  // not ours to free
        buf.fastmap = nullptr;
        regfree(&buf);
    }
    int search(const std::string& text) {
        return re_search(&buf, text.data(), int(text.size()), 0, int(text.size()), nullptr);
    }
};

TEST(RegexprDifferential, AgreesWithTheCLibraryOnWhereTheFirstMatchStarts) {
    Generator gen(kSeed);
    regexpr_set_options(kRegexprReaderOptions);
    int compared = 0, matched = 0, gaveUp = 0;
    std::vector<std::string> disagreements;
    for (int i = 0; i < kPatterns; ++i) {
        const bool caseBlind = gen.chance(30);
        const std::string pattern = gen.pattern(caseBlind);
        PatternBuffer ours;
        ours.char_map = caseBlind ? &kRegexprLowerCaseMap : nullptr;
        // Nested loops can take exponential time here (not in the C
        // library's automaton); such searches give up early with -2.
        ours.backtrack_limit = 100000;
        const char* ourError = regexpr_compile(pattern, ours);
        GnuRegex gnu(pattern, caseBlind);
        if (ourError || gnu.error) {
            disagreements.push_back("compile /" + shown(pattern) + "/: " + (ourError ? ourError : "ok") +
                                    " vs " + (gnu.error ? gnu.error : "ok"));
            continue;
        }
        regexpr_first_chars(ours);
        for (int t = 0; t < kTextsPerPattern; ++t) {
            const std::string text = gen.text(gen.usesBoundary());
            const int a = regexpr_search(ours, text.data(), std::int32_t(text.size()), 0,
                                         std::int32_t(text.size()), nullptr);
            const int b = gnu.search(text);
            if (a == -2) {
                ++gaveUp;
                continue;
            }
            ++compared;
            if (a >= 0) ++matched;
            if (a != b) {
                std::ostringstream s;
                s << "/" << shown(pattern) << "/" << (caseBlind ? "i" : "") << " in \"" << shown(text)
                  << "\": " << a << " vs " << b;
                disagreements.push_back(s.str());
            }
        }
    }
    for (std::size_t i = 0; i < disagreements.size() && i < 30; ++i) ADD_FAILURE() << disagreements[i];
    EXPECT_EQ(disagreements.size(), 0u);
    EXPECT_LT(gaveUp, compared / 100);
    EXPECT_GT(compared, kPatterns * kTextsPerPattern * 9 / 10);
    // The generator must produce both outcomes in fair numbers.
    EXPECT_GT(matched, compared / 5);
    EXPECT_LT(matched, compared * 4 / 5);
}

// Fast paths against plain ones, on the same generated cases.
TEST(RegexprDifferential, SearchesAgreeWithMatchingAtEveryPosition) {
    Generator gen(kSeed + 1);
    regexpr_set_options(kRegexprReaderOptions);
    int failures = 0;
    for (int i = 0; i < kPatterns / 2 && failures < 20; ++i) {
        const bool caseBlind = gen.chance(30);
        const std::string pattern = gen.pattern(caseBlind);
        PatternBuffer buf;
        buf.char_map = caseBlind ? &kRegexprLowerCaseMap : nullptr;
        buf.backtrack_limit = 100000;
        ASSERT_EQ(regexpr_compile(pattern, buf), nullptr) << pattern;
        for (int t = 0; t < kTextsPerPattern; ++t) {
            const std::string text = gen.text(gen.usesBoundary());
            const auto n = std::int32_t(text.size());
            int first = -1, last = -1;
            bool gaveUp = false;
            for (std::int32_t p = 0; p <= n; ++p) {
                const std::int32_t r = regexpr_match(buf, text.data(), n, nullptr, 0, p, nullptr, n);
                gaveUp = gaveUp || r == -2;
                if (r >= 0) {
                    if (first < 0) first = p;
                    last = p;
                }
            }
            if (gaveUp) continue;  // a search spends one budget on all positions
            const std::int32_t cut = std::int32_t(gen.pick(n + 1));
            // A search spends one budget on all the positions it tries.
            buf.backtrack_limit = 100000 * std::int64_t(n + 1);
            const int forward = regexpr_search(buf, text.data(), n, 0, n, nullptr);
            const int backward = regexpr_search(buf, text.data(), n, n, -n, nullptr);
            const int halves =
                regexpr_search_halves(buf, text.data(), cut, text.data() + cut, n - cut, 0, n, nullptr, n);
            buf.backtrack_limit = 100000;
            if (forward != first || backward != last || halves != first) {
                ADD_FAILURE() << "/" << shown(pattern) << "/" << (caseBlind ? "i" : "") << " in \""
                              << shown(text) << "\": first " << first << " last " << last << ", search "
                              << forward << " backwards " << backward << " halves cut at " << cut << " "
                              << halves;
                ++failures;
            }
        }
    }
}

// Arbitrary bytes as patterns and texts: compile errors or answers, never a
// crash, a hang or a read out of bounds (the sanitizer build checks that).
TEST(RegexprRobustness, AnyBytesAreSafe) {
    std::mt19937 rng(kSeed + 2);
    static const char kBytes[] = "ab()|*+?[]^$\\.-wWbB<>`'019vx\n";
    for (std::uint8_t options : {std::uint8_t(kRegexprReaderOptions), std::uint8_t(0), std::uint8_t(255)}) {
        regexpr_set_options(options);
        for (int i = 0; i < 3000; ++i) {
            std::string pattern;
            int length = int(rng() % 16);
            for (int k = 0; k < length; ++k)
                pattern += rng() % 8 == 0 ? char(rng() % 256) : kBytes[rng() % (sizeof kBytes - 1)];
            PatternBuffer buf;
            if (rng() % 2) buf.char_map = &kRegexprLowerCaseMap;
            // Every prefix too: a pattern cut anywhere must be refused cleanly.
            for (std::size_t cut = 0; cut <= pattern.size(); ++cut) {
                if (regexpr_compile(std::string_view(pattern).substr(0, cut), buf)) continue;
                std::string text;
                int textLength = int(rng() % 12);
                for (int k = 0; k < textLength; ++k) text += kBytes[rng() % (sizeof kBytes - 1)];
                // An exact-size heap copy so that any read past the end is seen.
                std::vector<char> exact(text.begin(), text.end());
                const auto n = std::int32_t(exact.size());
                MatchRegisters regs;
                std::int32_t at = regexpr_search(buf, exact.data(), n, 0, n, &regs);
                if (at >= 0) {
                    EXPECT_LE(regs.start[0], regs.end[0]);
                    EXPECT_LE(regs.end[0], n);
                    for (int r = 1; r < kRegexprRegisters; ++r)
                        if (regs.start[r] >= 0) {
                            EXPECT_LE(regs.start[r], regs.end[r]) << pattern;
                        }
                }
                (void)regexpr_search(buf, exact.data(), n, n, -n, nullptr);
            }
        }
    }
    regexpr_set_options(kRegexprReaderOptions);
}

}  // namespace
}  // namespace quib
