// Behaviour of the engine with the reader's options and with the others:
// the pattern language, errors, registers, two halves, mstop, backward
// searches, and the limits (failure stack, program size, work budget).
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "reader/regexpr/regexpr.h"
#include "reader/regexpr/regexpr_program.h"

namespace quib {
namespace {

using regexpr_detail::Cstar_jump;
using regexpr_detail::Cupdate_failure_jump;

// Blind makes compile() install kRegexprLowerCaseMap as the buffer's char_map, and Exact leaves it
// null. The tests below show that the map applies to both the pattern and the searched text.
enum class Case { Exact, Blind };

// Compiles with the given options and map; returns the error text or "".
std::string compile(PatternBuffer& buf, std::string_view pattern, Case c = Case::Exact,
                    std::uint8_t options = kRegexprReaderOptions) {
    // The options are process-wide state rather than part of the buffer, so every compile sets
    // them first. A case that ran earlier with other options cannot then change how this pattern
    // is read.
    regexpr_set_options(options);
    // This must be set before regexpr_compile, because compiling stores mapped characters. The
    // FirstChars test shows 'X' compiled under Blind appearing as 'x' in the table.
    buf.char_map = c == Case::Blind ? &kRegexprLowerCaseMap : nullptr;
    const char* error = regexpr_compile(pattern, buf);
    // The first-character table is built only for a program that compiled. The FirstChars tests
    // read buf.first_chars, empty_match and anchoring right after this call.
    if (!error) regexpr_first_chars(buf);
    // Success becomes the empty string, so find() can return either a position or an error text in
    // one string, and the tables can hold both kinds of expected result.
    return error ? error : "";
}

// This searches forward over the whole text. Start 0 with range size tries every position from 0
// through size, so an empty match at the very end can still be found. A null regs records no
// groups.
std::int32_t search(PatternBuffer& buf, std::string_view text, MatchRegisters* regs = nullptr) {
    return regexpr_search(buf, text.data(), std::int32_t(text.size()), 0, std::int32_t(text.size()), regs);
}

// Position of the first match, or the compile error.
std::string find(std::string_view pattern, std::string_view text, Case c = Case::Exact,
                 std::uint8_t options = kRegexprReaderOptions) {
    // A fresh buffer is used for each call, so no earlier program or table carries over between
    // cases.
    PatternBuffer buf;
    std::string error = compile(buf, pattern, c, options);
    if (!error.empty()) return error;
    return std::to_string(search(buf, text));
}

// Each case is compiled with kRegexprReaderOptions and searched forward once. The why text is
// printed only when the result differs.
struct FindCase {
    const char* pattern;
    const char* text;
    const char* expected;  // position of the first match, -1, or the compile error
    const char* why;
};

// These cases run under the reader's options, in which ( ) | ^ $ are special without a backslash
// and \w, \b and similar escapes are recognised.
const FindCase kReaderLanguage[] = {
    {"a|b|c", "xxc", "2", "the last alternative"},
    {"(ab)+c", "xababc", "1", "a repeated group"},
    {"(ab)+c", "c", "-1", "+ needs one turn"},
    {"^Re:", "Re: hello", "0", "line start at the text start"},
    {"^Re:", "x\nRe: hello", "2", "line start after a line feed"},
    {"^Re:", "x Re: hello", "-1", "not in the middle of a line"},
    {"foo$", "a foo", "2", "line end at the text end"},
    {"foo$", "a foo\nbar", "2", "line end before a line feed"},
    {"foo$", "a foox", "-1", "not before another character"},
    {"*x", "x", "Badly placed special character", "* at the start"},
    {"(+x)", "x", "Badly placed special character", "+ after ("},
    {"a|?b", "b", "Badly placed special character", "? after the bar"},
    {"a^b", "a^b", "Badly placed special character", "^ inside an alternative"},
    {"a$b", "a$b", "Badly placed special character", "$ inside an alternative"},
    {"(a", "a", "Badly placed parenthesis", "( left open"},
    {"a)", "a", "Badly placed parenthesis", ") without ("},
    {"\\0", "0", "Bad match register number", "there is no group 0"},
    {"ab\\", "ab", "Regular expression ends prematurely", "a trailing backslash"},
    {"[abc", "a", "Regular expression ends prematurely", "a set left open"},
    {"[", "a", "Regular expression ends prematurely", "right after ["},
    {"[^", "a", "Regular expression ends prematurely", "right after [^"},
    {"[]a]", "]", "0", "] first in a set is a member"},
    {"[]a]", "xa", "1", "and so is the rest"},
    {"[^a]", "a\n", "1", "a complemented set includes LF"},
    {"[a-]", "-", "0", "a trailing minus is a member"},
    {"[a-]", "xa", "1", "beside the a"},
    {"[-a]", "-", "0", "a leading minus is a member"},
    {"[a-c-e]", "-", "0", "a minus right after a range is a member"},
    {"[a-c-e]", "d", "-1", "so c-e is no range"},
    {"[z-a]", "z", "0", "a reversed range adds its first character"},
    {"[z-a]", "a", "-1", "and nothing else"},
    {"[\\n]", "n", "0", "a backslash is ordinary inside a set"},
    {"[\\n]", "\\", "0", "and a member itself"},
    {".", "\n", "-1", "dot does not match LF"},
    {"a.c", "abc", "0", "dot matches others"},
    {"x*", "abc", "0", "an empty match at the start"},
    {"ab*", "a", "0", "* binds to the last character only"},
    {"ab*c", "abbbc", "0", "several turns"},
    {"ab?c", "ac", "0", "? zero times"},
    {"ab?c", "abbc", "-1", "? at most once"},
    {"\\(\\)\\|\\*\\+\\?\\.\\[\\^\\$\\\\", "()|*+?.[^$\\", "0", "escaped specials are literal"},
    {"\\w+", "--ab9_", "2", "\\w is a letter or digit"},
    {"\\W", "ab_c", "2", "the underscore is no word character"},
    {"\\<ab", "cab ab", "4", "word start"},
    {"ab\\>", "abc ab", "4", "word end"},
    {"\\bword\\b", "word", "0", "a word alone"},
    {"\\bword\\b", "a word here", "2", "inside a sentence"},
    {"\\bword\\b", "swordfish", "-1", "not inside another word"},
    {"\\bword\\b", "foo_word_bar", "4", "the underscore separates words"},
    {"\\Bor\\B", "word", "1", "not-a-boundary inside a word"},
    {"\\Bor\\B", "a or b", "-1", "but not around a word alone"},
    {"\\`a", "ba\na", "-1", "text start only"},
    {"a\\'", "a\nba", "3", "text end only"},
    {"(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)\\9", "abcdefghiji", "0", "ten groups and \\9"},
    {"", "abc", "0", "the empty pattern matches at once"},
    {"a||b", "b", "0", "an empty alternative"},
    {"(|a)b", "b", "0", "an empty first alternative"},
    {"()", "x", "0", "an empty group"},
    {"a**", "b", "0", "a loop over a loop that matches empty"},
    {"(a*)*b", "aaab", "0", "and its backtracking"},
    {"(|a)*b", "aab", "0", "an empty first alternative inside a loop"},
    {"(\\b)*x", "x", "0", "a loop of a zero-width test"},
    {"a*?b", "b", "0", "? over a loop"},
    {"(b)b*\\1", "bbb", "0", "a loop before a back-reference gives back characters"},
    {"a*\\B", "aa", "0", "a loop before a test that holds only inside the run"},
    {"x*\\`", "xx", "0", "zero turns keep the text start"},
};

// A failure names the pattern, the text and the reason, so one broken row stands out among many.
TEST(RegexprLanguage, FindsWhatTheReaderTypes) {
    for (const FindCase& c : kReaderLanguage)
        EXPECT_EQ(find(c.pattern, c.text), c.expected) << c.pattern << " in \"" << c.text << "\": " << c.why;
}

// Case folding works by mapping characters, not by a flag on the comparison. Escape letters keep
// their meaning before any mapping, while an escaped ordinary letter is mapped like a plain one.
TEST(RegexprLanguage, CaseMapAppliesToPatternAndText) {
    EXPECT_EQ(find("subj", "Subject:", Case::Blind), "0");
    EXPECT_EQ(find("subj", "SUBJ", Case::Blind), "0");
    EXPECT_EQ(find("SUBJ", "subject", Case::Blind), "0");
    EXPECT_EQ(find("subj", "Subject:", Case::Exact), "-1");
    EXPECT_EQ(find("[A-C]x", "bX", Case::Blind), "0") << "set members are mapped";
    // \W is read as an escape before mapping, so it still means "not a word character", and 'A' is
    // a word character.
    EXPECT_EQ(find("\\W", "A", Case::Blind), "-1") << "an escape letter is not mapped";
    EXPECT_EQ(find("\\A", "a", Case::Blind), "0") << "an escaped ordinary letter is";
    EXPECT_EQ(find("(ab)\\1", "abAB", Case::Blind), "0") << "back-references compare mapped text";
}

// There is a cap on how many alternatives can be pending at once. 101 are accepted and 102 are
// refused. Closing a group resolves its bars, so two groups of 101 each are fine. An outer bar
// still waiting, plus 101 inside a group, makes 102.
TEST(RegexprLanguage, LimitsOfGroupsAndAlternatives) {
    std::string alternatives = "a";
    for (int i = 0; i < 100; ++i) alternatives += "|a";
    EXPECT_EQ(find(alternatives, "a"), "0") << "101 alternatives";
    EXPECT_EQ(find(alternatives + "|a", "a"), "Regular expression too complex") << "102 alternatives";
    EXPECT_EQ(find("(" + alternatives + ")(" + alternatives + ")", "aa"), "0") << "a group resolves its bars";
    EXPECT_EQ(find("a|(" + alternatives + ")", "a"), "Regular expression too complex")
        << "the outer bar waits";

    // The group nesting depth is capped in the same way: 99 open parentheses compile, and 100 are
    // refused as too complex.
    std::string open(99, '(');
    EXPECT_EQ(find(open + "a" + std::string(99, ')'), "a"), "0") << "99 open groups";
    EXPECT_EQ(find(open + "(a" + std::string(100, ')'), "a"), "Regular expression too complex") << "100";
}

// 993 sets would need 993 × 33 = 32769 bytes, which is past kMaxProgramSize (32767), the largest
// span a signed 16-bit jump offset can reach.
TEST(RegexprLanguage, RefusesProgramsTooLongForItsJumps) {
    // A set takes 33 bytes: 992 of them fill 32736 bytes, 993 too many.
    std::string sets;
    for (int i = 0; i < 992; ++i) sets += "[ab]";
    PatternBuffer buf;
    // 992 sets use 32736 bytes. The few bytes that "|c" adds still fit, so the jump over the long
    // first alternative is still encodable.
    ASSERT_EQ(compile(buf, sets + "|c"), "");
    EXPECT_LE(buf.used, regexpr_detail::kMaxProgramSize);
    EXPECT_EQ(search(buf, "xc"), 1) << "the jump over the long alternative works";
    EXPECT_EQ(compile(buf, sets + "[ab]"), "Regular expression too complex");
    // A refused compile resets used to 0, and the next line shows that such a buffer matches
    // nothing.
    EXPECT_EQ(buf.used, 0);
    EXPECT_EQ(search(buf, "ab"), -1) << "a failed compile leaves nothing that matches";
}

// Each row is compiled under the given option bits, exactly as written, instead of under the
// reader's options.
struct OptionCase {
    std::uint8_t options;
    const char* pattern;
    const char* text;
    const char* expected;
};

// Option 0 is the plain form: groups and bar need a backslash, and an operator in a bad place is
// taken literally instead of being an error.
const OptionCase kOptions[] = {
    {0, "\\(a\\)\\|b", "b", "0"},  // backslash groups and bar
    {0, "(a)|b", "(a)|b", "0"},    // plain ( ) | are literal
    {0, "*a", "*a", "0"},          // a misplaced operator stands for itself
    {0, "a^b", "a^b", "0"},
    {0, "a$b", "a$b", "0"},
    {0, "a+", "aa", "0"},
    {kRegexprBackslashPlusQuestion, "a+", "a+", "0"},
    {kRegexprBackslashPlusQuestion, "ba\\+", "baa", "0"},
    {kRegexprBackslashPlusQuestion, "ba\\?c", "bc", "0"},
    {3, "^ab|c", "xc", "1"},                      // ^ binds tighter than |: (^ab)|c
    {3 | kRegexprTightBar, "^ab|c", "xc", "-1"},  // | binds tighter: ^(ab|c)
    {3 | kRegexprTightBar, "^ab|c", "c", "0"},
    {3 | kRegexprNewlineSeparates, "ab\ncd", "xcd", "1"},
    {3, "ab\ncd", "xcd", "-1"},
    {3 | kRegexprNewlineSeparates, "ab$\ncd", "ab", "0"},  // $ ends an alternative before LF
    {3 | kRegexprAnsiEscapes, "a\\tb", "a\tb", "0"},
    {3 | kRegexprAnsiEscapes, "\\x41\\x7e", "A~", "0"},
    {3 | kRegexprAnsiEscapes, "\\x4g", "", "Bad hexadecimal number"},
    {3 | kRegexprAnsiEscapes, "\\xg1", "", "Bad hexadecimal number"},
    {3 | kRegexprAnsiEscapes, "\\x4", "", "Regular expression ends prematurely"},
    {3 | kRegexprAnsiEscapes, "[\\t]", "\t", "0"},
    {3 | kRegexprAnsiEscapes, "(a)\\v01", "aa", "0"},
    {3 | kRegexprAnsiEscapes, "(a)\\v10", "", "Bad match register number"},
    {3 | kRegexprNoWordEscapes, "\\w", "w", "0"},
    {3 | kRegexprNoWordEscapes, "\\b", "b", "0"},
};

// The final check relies on regexpr_set_options returning the options that were in force. Those
// are still the last row's 3 | kRegexprNoWordEscapes. The same call also restores the reader's
// options for the tests that follow.
TEST(RegexprOptions, EveryBitChangesTheLanguage) {
    for (const OptionCase& c : kOptions)
        EXPECT_EQ(find(c.pattern, c.text, Case::Exact, c.options), c.expected)
            << "options " << int(c.options) << ": " << c.pattern;
    EXPECT_EQ(regexpr_set_options(kRegexprReaderOptions), 3 | kRegexprNoWordEscapes);
}

// For (ab|c)d*, only a and c can begin a match. b comes second, and d follows a group that always
// consumes a character, so neither is listed.
TEST(RegexprFirstChars, DescribesHowAMatchCanBegin) {
    PatternBuffer buf;
    ASSERT_EQ(compile(buf, "(ab|c)d*"), "");
    EXPECT_TRUE((*buf.first_chars)['a'] && (*buf.first_chars)['c']);
    EXPECT_FALSE((*buf.first_chars)['b'] || (*buf.first_chars)['d']);
    EXPECT_EQ(buf.empty_match, 0);
    EXPECT_EQ(buf.anchoring, 0);
    EXPECT_TRUE(buf.has_groups);

    ASSERT_EQ(compile(buf, "a*"), "");
    EXPECT_EQ(buf.empty_match, 1);
    // empty_match 2 means only a line end can let the match consume nothing. For that reason LF is
    // added to the table as a possible first character.
    ASSERT_EQ(compile(buf, "a*$"), "");
    EXPECT_EQ(buf.empty_match, 2);
    EXPECT_TRUE((*buf.first_chars)['\n']);
    // anchoring is 1 for a program that begins with ^ and 2 for one that begins with \`. The
    // unanchored patterns above give 0.
    ASSERT_EQ(compile(buf, "^x"), "");
    EXPECT_EQ(buf.anchoring, 1);
    ASSERT_EQ(compile(buf, "\\`x"), "");
    EXPECT_EQ(buf.anchoring, 2);
    ASSERT_EQ(compile(buf, "X", Case::Blind), "");
    EXPECT_TRUE((*buf.first_chars)['x']);
    EXPECT_FALSE((*buf.first_chars)['X']) << "the table holds mapped characters";
}

// With FirstChars::None, no table is built and first_chars_valid stays false. Search must then try
// every position, and it still finds b+c at 1.
TEST(RegexprFirstChars, SearchWorksWithoutTheTable) {
    PatternBuffer buf(PatternBuffer::FirstChars::None);
    ASSERT_EQ(compile(buf, "b+c"), "");
    EXPECT_FALSE(buf.first_chars_valid);
    EXPECT_EQ(search(buf, "abbc"), 1);
}

// Registers 0 to 9 hold start and end positions. Register 0 is the whole match, and each unused
// register reads -1.
TEST(RegexprRegisters, HoldTheMatchAndItsGroups) {
    PatternBuffer buf;
    MatchRegisters r;
    // In "zaabx", the loop matches "a" at 1 and then "ab" at 2–4, and x matches at 4. Registers
    // therefore keep the last turn: group 1 is 2–4 and group 2 is 3–4.
    ASSERT_EQ(compile(buf, "(a(b)?)+(x)|(y)"), "");
    ASSERT_EQ(search(buf, "zaabx", &r), 1);
    EXPECT_EQ(r.start[0], 1);
    EXPECT_EQ(r.end[0], 5);
    EXPECT_EQ(r.start[1], 2) << "the last turn of the loop";
    EXPECT_EQ(r.end[1], 4);
    EXPECT_EQ(r.start[2], 3);
    EXPECT_EQ(r.end[2], 4);
    EXPECT_EQ(r.start[3], 4);
    EXPECT_EQ(r.end[3], 5);
    EXPECT_EQ(r.start[4], -1) << "nor (y)";
    EXPECT_EQ(r.end[9], -1);

    // In "ababc", a third turn starts at 4, fails on 'c', and is backtracked. Its group start is
    // rolled back, so group 1 stays at the second turn, 2–4.
    ASSERT_EQ(compile(buf, "(ab)*c"), "");
    ASSERT_EQ(search(buf, "ababc", &r), 0);
    EXPECT_EQ(r.start[1], 2) << "undone when the third turn failed";
    EXPECT_EQ(r.end[1], 4);

    ASSERT_EQ(compile(buf, "(a)x|(a)y"), "");
    ASSERT_EQ(search(buf, "ay", &r), 0);
    EXPECT_EQ(r.start[1], -1) << "a group of a failed alternative is cleared";
    EXPECT_EQ(r.start[2], 0);

    // There are only nine group registers. Group i sits at 8–9 in register 9, and the tenth group
    // is not recorded.
    ASSERT_EQ(compile(buf, "(a)(b)(c)(d)(e)(f)(g)(h)(i)(j)"), "");
    ASSERT_EQ(search(buf, "abcdefghij", &r), 0);
    EXPECT_EQ(r.start[9], 8);
    EXPECT_EQ(r.end[9], 9) << "the ninth group is the last one recorded";

    ASSERT_EQ(compile(buf, "abc"), "");
    ASSERT_EQ(search(buf, "xabc", &r), 1);
    EXPECT_EQ(r.end[0], 4);
    EXPECT_EQ(r.start[1], -1) << "no groups: all -1";
}

// Trace of the first row: at 0, a+ takes "aa" and \1 then needs "aa" where only "a" is left.
// Taking just "a" leaves an 'a' where b must be. At 1, "a", 'b', "a" matches.
TEST(RegexprBackReferences, RepeatWhatTheGroupMatched) {
    const FindCase cases[] = {
        {"(a+)b\\1", "aaba", "1", "the shortest run of a that repeats"},
        {"(a+)b\\1", "aabaa", "0", ""},
        {"(.)\\1", "abccd", "2", "a doubled character"},
        {"(a)x|a\\1", "aa", "-1", "a group of a failed alternative has no end"},
        {"(a|b)*\\1", "abb", "0", "the last turn of the loop"},
        {"\\1(a)", "aa", "-1", "a group not yet matched"},
        {"(a\\1)", "aa", "-1", "a group referring to itself inside"},
        {"(a*)\\1x", "aaax", "1", "an empty group matches empty"},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(find(c.pattern, c.text), c.expected) << c.pattern << " in " << c.text << ": " << c.why;
}

// Each end of the text counts as a non-word neighbour, so \b holds at an end beside a word or
// non-word character, and \B never does.
TEST(RegexprWordTests, AtTheEndsOfTheText) {
    const FindCase cases[] = {
        {"\\b-", "-a", "0", "the text start is a boundary even before a non-word"},
        {"-\\b", "a-", "1", "and so is the text end"},
        {"\\B", "-", "-1", "never a non-boundary at either end"},
        {"\\B", "--", "1", "between two non-word characters"},
        {"\\<", "-", "-1", "a word start needs a word character"},
        {"\\<", "a", "0", ""},
        {"\\>", "a", "1", "a word end at the text end"},
        {"\\>", "a-", "1", ""},
    };
    for (const FindCase& c : cases)
        EXPECT_EQ(find(c.pattern, c.text), c.expected) << c.pattern << " in " << c.text << ": " << c.why;
}

// Positions run across both halves as one text: "hello w" gives 0–6 and "orlo wld" gives 7–14. The
// match is "lo w" 3–7, "or" 7–9 and \1 9–13. The group ends exactly at the seam.
TEST(RegexprHalves, MatchAcrossTheBoundary) {
    PatternBuffer buf;
    ASSERT_EQ(compile(buf, "(lo w)or\\1"), "");
    const char first[] = "hello w", second[] = "orlo wld";
    MatchRegisters r;
    std::int32_t at = regexpr_search_halves(buf, first, 7, second, 8, 0, 15, &r, 15);
    EXPECT_EQ(at, 3);
    EXPECT_EQ(r.end[0], 13);
    EXPECT_EQ(r.start[1], 3);
    EXPECT_EQ(r.end[1], 7) << "a group ending at the end of the first half";
    // regexpr_match returns the match length, 13 − 3 = 10. With mstop 12, the back-reference would
    // have to read up to 13, so it fails.
    EXPECT_EQ(regexpr_match(buf, first, 7, second, 8, 3, nullptr, 15), 10);
    EXPECT_EQ(regexpr_match(buf, first, 7, second, 8, 3, nullptr, 12), -1) << "mstop cuts the reference";

    // Joined, the halves read "a wx\nb". w is at 2, the dot takes x at 3, and $ holds before the
    // LF at 4. A start of 6 with range -6 searches down to 0.
    ASSERT_EQ(compile(buf, "\\bw.$"), "");
    EXPECT_EQ(regexpr_search_halves(buf, "a w", 3, "x\nb", 3, 0, 6, nullptr, 6), 2);
    EXPECT_EQ(regexpr_search_halves(buf, "a w", 3, "x\nb", 3, 6, -6, nullptr, 6), 2) << "backwards";
    EXPECT_EQ(regexpr_search_halves(buf, "", 0, "a wx", 4, 0, 4, nullptr, 4), 2) << "empty first half";
}

// In "xabcabc" with mstop 3, "abc" at 1 would need position 3, so nothing matches. Raising mstop
// to 4 lets that match through.
TEST(RegexprMstop, NothingAtOrBeyondItIsRead) {
    PatternBuffer buf;
    ASSERT_EQ(compile(buf, "abc"), "");
    const char text[] = "xabcabc";
    EXPECT_EQ(regexpr_search_halves(buf, text, 7, "", 0, 0, 7, nullptr, 3), -1);
    EXPECT_EQ(regexpr_search_halves(buf, text, 7, "", 0, 0, 7, nullptr, 4), 1);
    // Matching at 4 needs positions 4–6, and mstop 6 excludes 6.
    EXPECT_EQ(regexpr_match(buf, text, 7, "", 0, 4, nullptr, 6), -1);
    // The tests see mstop as the end of the text.
    ASSERT_EQ(compile(buf, "b$"), "");
    // With mstop 3, 'b' at 2 is followed by the end as the tests see it, so $ holds even though
    // 'c' follows in the buffer.
    EXPECT_EQ(regexpr_search_halves(buf, text, 7, "", 0, 0, 7, nullptr, 3), 2);
    ASSERT_EQ(compile(buf, "c\\'"), "");
    EXPECT_EQ(regexpr_search_halves(buf, text, 7, "", 0, 0, 7, nullptr, 4), 3);
    // A buffer that ends exactly at mstop: a sanitizer build would see a read past it.
    std::string exact = "ab";
    // Both [a-z]* and \> reach position 2, which is the buffer's end and mstop. The result 2 is
    // the match length.
    ASSERT_EQ(compile(buf, "ab[a-z]*\\>"), "");
    EXPECT_EQ(regexpr_match(buf, exact.data(), 2, nullptr, 0, 0, nullptr, 2), 2);
}

// A negative range searches downward from start and returns the highest position that matches. A
// range of r tries |r| + 1 positions: start 2 with range -1 tries only 2 and 1.
TEST(RegexprSearch, BackwardsFindsTheNearestStart) {
    PatternBuffer buf;
    ASSERT_EQ(compile(buf, "ab"), "");
    const std::string text = "ab ab ab";
    const auto size = std::int32_t(text.size());
    EXPECT_EQ(regexpr_search(buf, text.data(), size, size, -size, nullptr), 6);
    EXPECT_EQ(regexpr_search(buf, text.data(), size, 5, -5, nullptr), 3);
    EXPECT_EQ(regexpr_search(buf, text.data(), size, 2, -1, nullptr), -1) << "range ends at 1";
    EXPECT_EQ(regexpr_search(buf, text.data(), size, 3, 0, nullptr), 3) << "range 0 tries one position";
    // Start 1 with range 1 tries 1 and 2. Neither " a" nor "b " begins "ab".
    EXPECT_EQ(regexpr_search(buf, text.data(), size, 1, 1, nullptr), -1);

    ASSERT_EQ(compile(buf, "^a"), "");
    // Going down from 5, position 3 follows the LF and holds 'a'. From 2, the positions tried are
    // 2 (LF), 1 (not a line start) and 0 ('b').
    EXPECT_EQ(regexpr_search(buf, "ba\nab", 5, 5, -5, nullptr), 3) << "line start, backwards";
    EXPECT_EQ(regexpr_search(buf, "ba\nab", 5, 2, -2, nullptr), -1);

    ASSERT_EQ(compile(buf, "\\`a"), "");
    // \` holds only at 0, so a forward search from 1 never reaches it.
    EXPECT_EQ(regexpr_search(buf, "aa", 2, 1, 1, nullptr), -1) << "text start, forwards from 1";
    EXPECT_EQ(regexpr_search(buf, "aa", 2, 2, -2, nullptr), 0) << "backwards down to 0";

    ASSERT_EQ(compile(buf, "$"), "");
    EXPECT_EQ(regexpr_search(buf, "ab", 2, 0, 2, nullptr), 2) << "an empty match at the end";
    EXPECT_EQ(regexpr_search(buf, "ab", 2, 2, -2, nullptr), 2);
    EXPECT_EQ(regexpr_search(buf, "ab", 2, 0, 3, nullptr), 2) << "range may reach one past the end";
}

// The loop of a*b runs as an update failure jump: one failure point for
// any number of turns, where each turn would otherwise push one and
// exhaust the 4100 entries.
TEST(RegexprStarJump, RewritesItselfSoALongRunCostsOneFailurePoint) {
    PatternBuffer buf;
    ASSERT_EQ(compile(buf, "a*b"), "");
    // This returns the op code of the first 3-byte instruction whose target lies behind it, which
    // is the loop's back jump, or -1 if there is none. It walks the code one instruction length at
    // a time.
    auto starJumpOp = [&] {
        for (std::int32_t i = 0; i < buf.used; i += regexpr_detail::instructionLength(buf.code[i]))
            if (regexpr_detail::instructionLength(buf.code[i]) == 3 &&
                regexpr_detail::jumpTarget(buf.code.get(), i) < i)
                return int(buf.code[i]);
        return -1;
    };
    EXPECT_EQ(starJumpOp(), Cstar_jump);
    std::string text(100000, 'a');
    text += 'b';
    // The first run of the star jump rewrites it in place. Afterwards the same program holds an
    // update failure jump, so 100000 turns reuse one failure point.
    EXPECT_EQ(search(buf, text), 0);
    EXPECT_EQ(starJumpOp(), Cupdate_failure_jump);

    // Same run where the body can overlap what follows: one point per turn.
    ASSERT_EQ(compile(buf, "a*a"), "");
    // Here the body's 'a' can also begin what follows, so each turn keeps its own point. 100000
    // turns exhaust the stack and give -2, while 4000 fit.
    EXPECT_EQ(search(buf, text), -2);
    EXPECT_EQ(starJumpOp(), regexpr_detail::Cguarded_loop_jump);
    EXPECT_EQ(search(buf, text.substr(0, 4000)), 0) << "within the stack";

    // Such a loop pushes its point only where what follows can begin: a
    // long line with one b needs one point, not one per character.
    ASSERT_EQ(compile(buf, "x.*b"), "");
    // The guarded loop pushes a point only where the next character can follow the loop. 20000 c's
    // push none, but 20000 b's push one each and exhaust the stack.
    EXPECT_EQ(search(buf, "x" + std::string(20000, 'c') + "b"), 0);
    EXPECT_EQ(starJumpOp(), regexpr_detail::Cguarded_loop_jump);
    EXPECT_EQ(search(buf, "x" + std::string(20000, 'b') + "c"), -2) << "but one per b";
}

TEST(RegexprLimits, PathologicalPatternsGiveUpWithMinusTwo) {
    PatternBuffer buf;
    // Each turn over (a|b) pushes failure points for its choice. 1500 turns at two each is 3000
    // and fits, while 5000 turns do not.
    ASSERT_EQ(compile(buf, "(a|b)*c"), "");
    EXPECT_EQ(search(buf, std::string(5000, 'a') + "c"), -2) << "a turn with a choice pushes points";
    EXPECT_EQ(search(buf, std::string(1500, 'a') + "c"), 0) << "two points a turn fit";

    // Exponentially many ways to fail: the work budget ends it.
    ASSERT_EQ(compile(buf, "(a|aa)*c"), "");
    // backtrack_limit is a per-buffer field set after compiling. With 80 a's and no c, the number
    // of ways to split the run into a and aa grows exponentially, and the budget ends the search
    // with -2.
    buf.backtrack_limit = 100000;
    EXPECT_EQ(search(buf, std::string(80, 'a')), -2);
    EXPECT_EQ(search(buf, std::string(10, 'a')), -1) << "a small case is worked out";
    // When c is present, the first greedy path already succeeds, so the budget is barely used.
    EXPECT_EQ(search(buf, std::string(80, 'a') + "c"), 0) << "a found match costs little";
}

}  // namespace
}  // namespace quib
