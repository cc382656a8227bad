/*
 * Table-driven checks of the header hiding rules, the header and body line colours, quoted-line
 * detection and decimal parsing, each exercised only through its public function.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/app/base/base.h"

namespace {

// Builds Settings with default colours and texts but the given hide/show mode and name list, so
// each case varies only the rules under test.
quib::Settings withRules(quib::HeaderMode mode, std::vector<std::string> names) {
    quib::Settings s;
    s.headerMode = mode;
    s.headerNames = std::move(names);
    return s;
}

TEST(IsHeaderHidden, FollowsTheListByPrefixInEitherMode) {
    using quib::HeaderMode;
    struct Case {
        const char* why;
        quib::Settings settings;
        const char* line;
        bool hidden;
    };
    // The Newsgroups cases show the cross-post exception in both modes: with the name listed, a
    // comma after "Newsgroups: " keeps the line shown, and without the blank after the colon the
    // exception does not apply.
    const Case cases[] = {
        {"default hides nothing", quib::Settings(), "Path: a!b", false},
        {"hide by prefix", withRules(HeaderMode::Hide, {"X-", "Path"}), "X-Newsreader: foo", true},
        {"hide is case-blind", withRules(HeaderMode::Hide, {"X-", "Path"}), "path: a!b", true},
        {"hide leaves others", withRules(HeaderMode::Hide, {"X-", "Path"}), "From: a@b", false},
        {"show keeps listed", withRules(HeaderMode::Show, {"From", "Subject"}), "Subject: hi", false},
        {"show hides unlisted", withRules(HeaderMode::Show, {"From", "Subject"}), "Path: a!b", true},
        {"show: crossposted Newsgroups shown", withRules(HeaderMode::Show, {"Newsgroups"}),
         "Newsgroups: a.b,c.d", false},
        {"show: single-group Newsgroups hidden", withRules(HeaderMode::Show, {"Newsgroups"}),
         "Newsgroups: a.b", true},
        {"hide: crossposted Newsgroups still shown", withRules(HeaderMode::Hide, {"Newsgroups"}),
         "Newsgroups: a.b,c.d", false},
        {"hide: single-group Newsgroups hidden", withRules(HeaderMode::Hide, {"Newsgroups"}),
         "Newsgroups: a.b", true},
        {"exception needs a listed name", withRules(HeaderMode::Hide, {"Path"}), "Newsgroups: a.b", false},
        {"exception needs the blank after the colon", withRules(HeaderMode::Hide, {"Newsgroups"}),
         "Newsgroups:a.b,c", true},
        {"short line", withRules(HeaderMode::Hide, {"Path"}), "Pa", false},
    };
    // The case's why text is streamed into every failure so the failing row can be told apart.
    for (const Case& c : cases) EXPECT_EQ(quib::isHeaderHidden(c.settings, c.line), c.hidden) << c.why;
}

TEST(HeaderLineColor, FirstMatchingPrefixElseTheHeaderColour) {
    quib::Settings s;
    // List order matters: "Subject: x" begins with both "Subject" and "Sub" and the first entry
    // wins; "from" matching "FROM: me" shows the case-blind compare; an unmatched line falls back
    // to the default header colour 0x03.
    s.headerColors = {{"Subject", 0x0E}, {"Sub", 0x0C}, {"from", 0x0A}};
    EXPECT_EQ(quib::headerLineColor(s, "Subject: x"), 0x0E);
    EXPECT_EQ(quib::headerLineColor(s, "Sub: x"), 0x0C);
    EXPECT_EQ(quib::headerLineColor(s, "FROM: me"), 0x0A);
    EXPECT_EQ(quib::headerLineColor(s, "Date: today"), 0x03);
}

TEST(IsQuotedLine, ColonBarOrAnAngleInTheFirstEight) {
    struct Case {
        const char* line;
        bool quoted;
    };
    // The window is eight characters: in "1234567>" the '>' is at index 7 and counts, in
    // "12345678>" it is at index 8 and does not; ':' and '|' count only as the first character.
    const Case cases[] = {
        {"> quoted", true},   {": colon", true}, {"| bar", true}, {"abc> x", true},       {"1234567>", true},
        {"12345678>", false}, {"plain", false},  {"", false},     {" :not first", false},
    };
    for (const Case& c : cases) EXPECT_EQ(quib::isQuotedLine(c.line), c.quoted) << c.line;
    quib::Settings s;
    s.articleColors.quoted = 0x0E;
    EXPECT_EQ(quib::bodyLineColor(s, "> x"), 0x0E);
    EXPECT_EQ(quib::bodyLineColor(s, "x"), 0x02);
}

TEST(ParseDecimal, LeadingDigitsWithSignAndClamping) {
    struct Case {
        const char* text;
        long long value;
    };
    // Without a range argument, results clamp to the 32-bit signed range; text with no digits,
    // including a lone sign, yields 0.
    const Case cases[] = {
        {"25", 25},
        {"  -10x", -10},
        {"+7", 7},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"99999999999999999999999", 2147483647},
        {"-99999999999999999999999", -2147483648LL},
    };
    for (const Case& c : cases) EXPECT_EQ(quib::parseDecimal(c.text), c.value) << c.text;
    EXPECT_EQ(quib::parseDecimal("40000", -32768, 32767), 32767);
}

}  // namespace
