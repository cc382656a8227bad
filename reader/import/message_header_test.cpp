/*
 * Tests the header helpers on small messages. Each helper is checked either against expected
 * strings or against a simpler reference: the streaming scanner against headerValue, and
 * headerValues against a line-by-line reader. The edge cases are duplicates, continuation lines,
 * case differences, body lines that look like fields, missing final LFs and empty input.
 */
#include "reader/import/message_header.h"

#include <gtest/gtest.h>
#include <strings.h>

namespace quib {
namespace {

TEST(HeaderValue, FindsTheFirstFieldWithItsContinuations) {
    std::string msg = "Subject: one\nreferences: <a>\n <b>\nSubject: two\n\nMessage-ID: <body>\n";
    EXPECT_EQ(headerValue(msg, "Subject"), "one");
    EXPECT_EQ(headerValue(msg, "References"), "<a>\n <b>");
    EXPECT_FALSE(headerValue(msg, "Message-ID")) << "a body line is no header";
    EXPECT_FALSE(headerValue("Subjects: x\n\n", "Subject"));
    EXPECT_EQ(headerValue("Subject:x\n", "Subject"), "x");
}

// The scanner must give what headerValue gives on the whole header, however
// the bytes are cut into pieces.
TEST(HeaderFieldScanner, AgreesWithHeaderValueWhateverThePieces) {
    // A 200000-byte field shows that the scanner has to pass huge lines while buffering only a few
    // bytes of each.
    const std::string big(200000, 'x');
    const std::string messages[] = {
        "Subject: one\nMessage-ID: <a@b>\n\nbody\n",
        "message-id:<a@b>\n (comment)\n\tmore\nSubject: s\n\n",  // case-blind, continuations
        "X-Long: " + big + "\nMessage-ID: <late@b>\n\n",         // a huge header before it
        "Message-ID: <first@b>\nMessage-ID: <second@b>\n\n",
        "Subject: none here\n\nMessage-ID: <body@b>\n",        // a body line is no header
        "\nMessage-ID: <body@b>\n",                            // empty header
        "Message-IDs: <no@b>\nMessage-ID\nMessage-ID: <x@b>",  // near names; no final newline
        "Message-ID:",
        "Message-ID: <a@b>\n ",
        "Mess",
        "",
    };
    for (const std::string& m : messages) {
        // A piece size of 11 equals the scanner's name size + 1 and 12 is one more, so lines are
        // cut right at and just past the point where a line is decided. m.size() + 1 feeds the
        // whole message in one call.
        for (std::size_t piece : {std::size_t(1), std::size_t(2), std::size_t(5), std::size_t(11),
                                  std::size_t(12), std::size_t(4096), m.size() + 1}) {
            HeaderFieldScanner scanner("Message-ID");
            // Feeding stops as soon as feed returns false, as a caller reading a file would.
            // value() must still match headerValue on the whole message.
            for (std::size_t at = 0; at < m.size() && scanner.feed(std::string_view(m).substr(at, piece));)
                at += piece;
            EXPECT_EQ(scanner.value(), headerValue(m, "Message-ID")) << m.substr(0, 60) << " by " << piece;
        }
    }
    HeaderFieldScanner scanner("Message-ID");
    EXPECT_TRUE(scanner.feed("X-Long: " + big + "\nMessage-ID: <a@b>\n"));
    // The first feed returns true because the next line could still continue the field. A line
    // that is not a continuation then ends it.
    EXPECT_FALSE(scanner.feed("Subject: s\n")) << "nothing after the field can change it";
}

// Several fields read in one pass give what each field read alone by
// joining its lines gives, whatever the order of names and fields.
TEST(HeaderValues, AgreesWithEachFieldReadAlone) {
    // The reference reader joins continuation lines with "\n" plus the whole line, leading blanks
    // included. headerValues must produce the same text as one view into the message.
    auto alone = [](std::string_view m, std::string_view name) -> std::optional<std::string> {
        std::optional<std::string> value;
        for (std::size_t pos = 0; pos < m.size();) {
            std::size_t lf = m.find('\n', pos);
            std::size_t end = lf == std::string_view::npos ? m.size() : lf + 1;
            std::string_view line = m.substr(pos, end - pos);
            if (line == "\n") break;
            if (line.ends_with('\n')) line.remove_suffix(1);
            if (value) {
                // An empty line, or any line that does not start with a blank or tab, ends the
                // field for the reference reader as well.
                if (line.empty() || (line[0] != ' ' && line[0] != '\t')) break;
                *value += "\n" + std::string(line);
            } else if (line.size() > name.size() && line[name.size()] == ':' &&
                       strncasecmp(line.data(), name.data(), name.size()) == 0) {
                std::string_view rest = line.substr(name.size() + 1);
                while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
                value = std::string(rest);
            }
            pos = end;
        }
        return value;
    };
    const std::string messages[] = {
        "From: a\nSubject: s\n\t more\nNewsgroups: x,y\nMessage-ID: <m@h>\nReferences: <r1>\n <r2>\n\nbody\n",
        "references:\n <r1>\nSUBJECT:   \n  tail\nSubject: second\n\nFrom: body\n",
        "Message-ID: <m@h>\nFrom: last, no newline",
        "Subject: s\nSubject: again\nFrom:\n \n\n",
        "\nSubject: in the body\n",
        "Path: p\n",
        "",
    };
    const std::string_view names[] = {"Message-ID", "Newsgroups", "Subject", "From", "References"};
    for (const std::string& m : messages) {
        std::optional<std::string_view> values[5];
        headerValues(m, names, values);
        for (std::size_t i = 0; i < 5; ++i) {
            std::optional<std::string> got;
            if (values[i]) got = std::string(*values[i]);
            EXPECT_EQ(got, alone(m, names[i])) << names[i] << " in " << m;
            // headerValue is checked against the same reference, so the single-name and
            // several-name paths agree.
            EXPECT_EQ(headerValue(m, names[i]), alone(m, names[i])) << names[i] << " in " << m;
        }
    }
}

TEST(MessageIdOf, TakesTheBracketedIdAndRefusesUnusableOnes) {
    EXPECT_EQ(messageIdOf("<m1.2345@host>"), "m1.2345@host");
    EXPECT_EQ(messageIdOf("  <a@b> (comment)"), "a@b");
    EXPECT_EQ(messageIdOf(" a@b\n"), "a@b") << "without brackets, as old software writes it";
    // Without brackets, a value with a comment is more than one word and is refused.
    EXPECT_FALSE(messageIdOf("a@b (comment)"));
    EXPECT_FALSE(messageIdOf("unknown"));
    EXPECT_FALSE(messageIdOf("<>"));
    EXPECT_FALSE(messageIdOf("<a b@c>"));
    EXPECT_FALSE(messageIdOf("<a\n@c>"));
    EXPECT_FALSE(messageIdOf("<" + std::string(251, 'x') + ">"));
    // "junk" between the brackets is skipped. The bracketed "m1" and "m2" are kept even though
    // they have no '@'.
    EXPECT_EQ(referencesOf("<m1>\n <m2>  junk <m3@x>"), "m1 m2 m3@x");
    EXPECT_EQ(referencesOf(""), "");
}

TEST(WithHeaderLine, ReplacesOrAddsAField) {
    struct Case {
        const char* why;
        std::string in, out;
    };
    // Each case pairs an input with its expected output. The why text names the rule the case
    // checks, and it is printed when the case fails.
    const Case cases[] = {
        {"added at the end of the header", "A: 1\n\nbody\n", "A: 1\nX-Status: N\n\nbody\n"},
        {"replaces the first, with its continuation", "X-Status: R\n x\nX-Status: O\n\nb\n",
         "X-Status: N\nX-Status: O\n\nb\n"},
        {"case-blind name", "x-status: R\n\n", "X-Status: N\n\n"},
        {"empty value replaced", "A: 1\nX-Status:\n\nb", "A: 1\nX-Status: N\n\nb"},
        {"header only gets an empty line", "A: 1\n", "A: 1\nX-Status: N\n\n"},
        {"header without final newline", "A: 1", "A: 1\nX-Status: N\n\n"},
        {"empty header", "\nbody\n", "X-Status: N\n\nbody\n"},
        {"body field untouched", "A: 1\n\nX-Status: R\n", "A: 1\nX-Status: N\n\nX-Status: R\n"},
    };
    for (const Case& c : cases) EXPECT_EQ(withHeaderLine(c.in, "X-Status", "X-Status: N\n"), c.out) << c.why;
}

TEST(NewsgroupsOf, SplitsAtCommasAndBlanks) {
    // The vector starts non-empty to show that newsgroupsOf clears it first.
    std::vector<std::string_view> groups{"left over"};
    newsgroupsOf("comp.lang.c, comp.std.c,,alt.x\n\tcomp.lang.c", groups);
    EXPECT_EQ(groups, (std::vector<std::string_view>{"comp.lang.c", "comp.std.c", "alt.x"}));
    newsgroupsOf(" ", groups);
    EXPECT_TRUE(groups.empty());
}

}  // namespace
}  // namespace quib
