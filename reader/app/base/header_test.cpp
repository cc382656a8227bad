/*
 * Tests the header helpers against literal headers and subjects. summarize and readField read from
 * temporary files filled by fileWith, while the other helpers take strings directly. Each test
 * walks a table of cases and names the failing input in its message. summarize is also checked for
 * where it leaves the stream, and readField for reading one header several times from a fixed
 * record offset.
 */
#include <cstdio>
#include <string>

#include <gtest/gtest.h>

#include "reader/app/base/base.h"

namespace quib {
namespace {

// Returns a temporary file holding text, positioned at its start; the caller closes it.
std::FILE* fileWith(const std::string& text) {
    std::FILE* f = std::tmpfile();
    std::fwrite(text.data(), 1, text.size(), f);
    std::rewind(f);
    return f;
}

TEST(IsField, NeedsTheNameAColonAndABlank) {
    struct Case {
        const char* line;
        bool matches;
    };
    // "SUBJECT: " matches with an empty value, while "Subjects: x" fails because the character
    // right after the name must be the colon.
    const Case cases[] = {
        {"Subject: x", true},   {"subject:\tx", true}, {"SUBJECT: ", true}, {"Subject:x", false},
        {"Subjects: x", false}, {"Subject", false},    {"Subj: x", false},
    };
    for (const Case& c : cases) EXPECT_EQ(isField(c.line, "Subject"), c.matches) << c.line;
}

TEST(NormalizeSubject, StripsReplyPrefixesRemarksAndBlankRuns) {
    struct Case {
        std::string value, subject;
    };
    // In the first case both reply prefixes go, the blank runs collapse to one blank and the
    // remark is cut, leaving "Hello world". In the last case the two blanks after 126 characters
    // become one blank at position 127. The cap keeps that blank as the final character, and it is
    // then removed.
    const Case cases[] = {
        {"Re: Re^3:   Hello   world  (was: Old)", "Hello world"},
        {"Hello ( was: Old)", "Hello"},
        {"Re: Re^2: RE:subject", "subject"},
        {"Return of the king", "Return of the king"},
        {"Reply", "Reply"},
        {"Re : x", "Re : x"},
        {"", "<None>"},
        {" \t\x01", "<None>"},
        {"Re:", ""},
        {"(was: first) kept", "(was: first) kept"},  // only from the second character on
        {"Topic (Re: other)", "Topic"},
        {"Topic (re^2: other)", "Topic"},
        {"Topic (remark)", "Topic (remark)"},
        {"Topic (wasabi) (was: x)", "Topic (wasabi)"},
        {"tab\tand\r\nnewline", "tab and newline"},
        {"caf\xe9 \xb3", "caf\xe9 \xb3"},  // 8-bit characters are copied
        {std::string(200, 'x'), std::string(127, 'x')},
        {std::string(126, 'x') + "  y", std::string(126, 'x')},  // the cut blank goes too
    };
    for (const Case& c : cases) EXPECT_EQ(normalizeSubject(c.value), c.subject) << c.value;
}

TEST(AuthorName, PrefersCommentThenQuoteThenTextBeforeAddress) {
    struct Case {
        const char* value;
        const char* author;
    };
    const Case cases[] = {
        {"John Smith <jsmith>", "John Smith "},
        {"jsmith (John Smith)", "John Smith"},
        {"\"John Smith\" <jsmith>", "John Smith"},
        {"jsmith@example.invalid.host", "jsmith@example.inv"},
        {"<jsmith@example.invalid>", "<jsmith@example.in"},  // nothing before '<': the value itself
        {"a (Someone with a very long name)", "Someone with a ver"},
        {"x (unclosed", "unclosed"},
    };
    for (const Case& c : cases) EXPECT_EQ(authorName(c.value), c.author) << c.value;
}

TEST(ExtractMessageId, DropsTheBrackets) {
    struct Case {
        const char* value;
        std::optional<std::string> id;
    };
    const Case cases[] = {
        {"<m1.2345>", "m1.2345"},
        {"<m1.2345> trailing", "m1.2345"},
        {"  <spaced@x>", "spaced@x"},
        {"bare@x.y", "bare@x.y"},  // no '<': nothing is lost
        {"<unclosed@x ", "unclosed@x"},
        {"<>", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(extractMessageId(c.value), c.id) << c.value;
}

TEST(Summarize, TakesTheFirstOfEachFieldAndStopsAtTheBody) {
    // Subject appears twice to show that the first one wins. References is split over a blank and
    // a tab continuation line, and two groups are listed so the cross-post flag gets set.
    const std::string header =
        "Path: x\n"
        "From: jsmith (John Smith)\n"
        "Newsgroups: comp.a,comp.b\n"
        "Subject: Re: Hello\n"
        "Message-ID: <m1.2345>\n"
        "References: <m1>\n"
        " <m2>\n"
        "\t<m3>\n"
        "X-Status: U\n"
        "To:   someone\n"
        "Subject: second\n"
        "\n";
    std::FILE* f = fileWith(header + "Subject: in the body\n");
    MessageSummary s = summarize(f);
    EXPECT_EQ(s.author.view(), "John Smith");
    EXPECT_EQ(s.subject.view(), "Hello");
    EXPECT_EQ(s.newsgroups, "comp.a,comp.b");
    EXPECT_EQ(s.flags & kCrossPosted, kCrossPosted);
    EXPECT_EQ(s.messageId, "m1.2345");
    // Continuation lines are joined without their newlines but keep their leading blank or tab,
    // and every angle bracket is gone.
    EXPECT_EQ(s.references, "m1 m2\tm3");
    // An X-Status of U still reads as unread.
    EXPECT_EQ(s.status, ' ');
    EXPECT_EQ(s.to, "someone");
    EXPECT_EQ(std::ftell(f), long(header.size()));  // just after the empty line
    std::fclose(f);

    // There is no empty line here, so the end of file ends the header, and the fields that are
    // absent stay empty or unset.
    f = fileWith("X-Status: R\nNewsgroups: one.group\n");
    s = summarize(f);
    EXPECT_EQ(s.status, 'R');
    EXPECT_EQ(s.flags & kCrossPosted, 0);
    EXPECT_TRUE(s.subject.empty());
    EXPECT_FALSE(s.messageId);
    EXPECT_FALSE(s.references);
    std::fclose(f);
}

TEST(ReadField, JoinsContinuationLinesAndStopsAtTheHeaderEnd) {
    // "Garbage\n" is 8 bytes, so offset 8 is the From line.
    const std::string text =
        "Garbage\n"  // record 1 starts at 8
        "From: a\n"
        "References: <m1>\n"
        "  <m2>\n"
        "Subject: s\n"
        "\n"
        "Keywords: body\n";
    std::FILE* f = fileWith(text);
    EXPECT_EQ(readField(f, 8, "references"), "<m1>\n  <m2>");
    EXPECT_EQ(readField(f, 8, "Subject"), "s");
    EXPECT_EQ(readField(f, 8, "Keywords"), std::nullopt);  // in the body
    // From offset 0 the stray Garbage line is treated as one more header line, and the search goes
    // on past it.
    EXPECT_EQ(readField(f, 0, "From"), "a");
    EXPECT_EQ(readField(f, long(text.size()) + 10, "From"), std::nullopt);
    std::fclose(f);

    // A header line longer than any buffer stays one line.
    std::string longLine = "X-Long: " + std::string(9000, 'a') + "Subject: fake\n";
    // The Subject text sits in the middle of one physical line, so it never starts a header line.
    f = fileWith(longLine + "\n");
    EXPECT_EQ(readField(f, 0, "Subject"), std::nullopt);
    std::fclose(f);
}

}  // namespace
}  // namespace quib
