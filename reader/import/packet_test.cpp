/*
 * Checks the AREAS line parser, format detection and MessageSplitter against table-driven cases.
 * splitAll runs the copying split to its end and keeps both the messages and the damage text, so
 * one case can check what came out before a stop and why it stopped. The cases cover each framing,
 * DOS Ctrl-Z endings, CR LF batches counted before or after conversion, Content-Length mailboxes,
 * damage offsets, every prefix of a good file, and whether the copy-free split returns views into
 * the data.
 */
#include "reader/import/packet.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quib {
namespace {

// Everything one split gave: the messages in order, and the damage text, which stays empty when
// the splitter ran to the end of the data.
struct Split {
    std::vector<std::string> messages;
    std::string damage;
};

// Calls the copying next() until it returns false, then reads damage(), so damage is only looked
// at once splitting has stopped.
Split splitAll(MessageFormat format, std::string_view data) {
    Split s;
    MessageSplitter splitter(format, data);
    std::string msg;
    while (splitter.next(msg)) s.messages.push_back(msg);
    s.damage = splitter.damage();
    return s;
}

// Builds a length word the way nextLengthPrefixed reads it, most significant byte first, so
// be32(5) gives 00 00 00 05.
std::string be32(std::uint32_t n) {
    return {char(n >> 24), char((n >> 16) & 0xff), char((n >> 8) & 0xff), char(n & 0xff)};
}

TEST(ParseAreasLine, ReadsFormatKindAndDescription) {
    struct Case {
        const char* why;
        std::string line;
        MessageFormat format;
        MessageKind kind;
        std::string name, description;
    };
    // "mn" has only two letters, so its n is not a kind letter and the mailbox stays mail, while
    // "mcn" has n third and turns news. "Bi" keeps the news default of B.
    const Case cases[] = {
        {"news batch is news", "0000001\tcomp.lang.c\tu\n", MessageFormat::NewsBatch, MessageKind::News,
         "comp.lang.c", ""},
        {"mailbox is mail", "0000002\tEmail\tmn\r\n", MessageFormat::Mailbox, MessageKind::Mail, "Email", ""},
        {"MMDF is mail", "3\tInbox\tM", MessageFormat::Mmdf, MessageKind::Mail, "Inbox", ""},
        {"b is mail", "4\tmail\tb\tPersonal mail\n", MessageFormat::LengthPrefixed, MessageKind::Mail, "mail",
         "Personal mail"},
        {"B is news", "5\tmisc.test\tBi", MessageFormat::LengthPrefixed, MessageKind::News, "misc.test", ""},
        {"third letter n makes mail formats news", "6\tlist\tmcn", MessageFormat::Mailbox, MessageKind::News,
         "list", ""},
        {"third letter m makes B mail", "7\tx\tBcm", MessageFormat::LengthPrefixed, MessageKind::Mail, "x",
         ""},
        {"description may hold tabs", "8\tg\tu\ta\tb", MessageFormat::NewsBatch, MessageKind::News, "g",
         "a\tb"},
        {"DOS end-of-file mark after the last line", "9\tEmail\tb\x1a", MessageFormat::LengthPrefixed,
         MessageKind::Mail, "Email", ""},
    };
    // ASSERT_TRUE ends the test at the first line that fails to parse, because the checks after it
    // would read an empty optional.
    for (const Case& c : cases) {
        std::string error;
        auto area = parseAreasLine(c.line, &error);
        ASSERT_TRUE(area) << c.why << ": " << error;
        EXPECT_EQ(area->format, c.format) << c.why;
        EXPECT_EQ(area->kind, c.kind) << c.why;
        EXPECT_EQ(area->name, c.name) << c.why;
        EXPECT_EQ(area->description, c.description) << c.why;
    }
    // Both the UTF-8 byte-order mark and the CR LF end must be stripped for the prefix to come out
    // as the bare digits.
    std::string error;
    auto marked = parseAreasLine(
        "\xef\xbb\xbf"
        "0000001\tcomp.lang.c\tu\r\n",
        &error);
    ASSERT_TRUE(marked) << error;
    EXPECT_EQ(marked->prefix, "0000001") << "a byte-order mark is no part of the prefix";
}

TEST(ParseAreasLine, RejectsBrokenLinesAndSkipsEmptyOnes) {
    // In order: blanks instead of tabs give one field, and two fields are too few. Then come an
    // empty prefix, an empty encoding, the unknown format letter z and the unknown kind letter x.
    const char* bad[] = {"0001 comp.lang.c u", "0001\tcomp", "\tg\tu", "1\tg\t", "1\tg\tz", "1\tg\tmcx"};
    for (const char* line : bad) {
        std::string error;
        EXPECT_FALSE(parseAreasLine(line, &error)) << line;
        EXPECT_FALSE(error.empty()) << line;
    }
    // Lines that are blank once the byte-order mark, Ctrl-Z and line ends are removed give no
    // entry and must leave error empty.
    for (const char* empty : {"  \r\n", "\x1a", "\x1a\r\n", "\xef\xbb\xbf\n"}) {
        std::string error;
        EXPECT_FALSE(parseAreasLine(empty, &error)) << empty;
        EXPECT_TRUE(error.empty()) << empty;
    }
}

// Length-prefixed data has no text mark, so only the three text framings and data showing none are
// checked.
TEST(DetectFormat, KnowsTheTextFramings) {
    EXPECT_EQ(detectFormat("#! rnews 12\nabc"), MessageFormat::NewsBatch);
    EXPECT_EQ(detectFormat("From a@b Mon Jan  1 00:00:00 2024\n"), MessageFormat::Mailbox);
    EXPECT_EQ(detectFormat("\x01\x01\x01\x01\nSubject: x\n"), MessageFormat::Mmdf);
    EXPECT_EQ(detectFormat("\n\r\nFrom a@b Mon Jan  1 00:00:00 2024\n"), MessageFormat::Mailbox)
        << "blank lines before the first message";
    EXPECT_FALSE(detectFormat("Subject: x\n\nbody\n"));
    EXPECT_FALSE(detectFormat(""));
}

TEST(MessageSplitter, SplitsEachFormat) {
    struct Case {
        const char* why;
        MessageFormat format;
        std::string data;
        std::vector<std::string> messages;
    };
    // The expected messages are LF-converted bodies without their framing lines. In the batch
    // turned CR LF, the count 8 ends inside the first body at byte 20, while eight characters
    // taking each CR LF as one reach the next "#! rnews" line at byte 23, so that end is taken.
    // The Content-Length 22 counts "hi\n\nFrom me to you\nx\n\n", so the unquoted From line stays
    // in the body and the held-back final empty line is dropped.
    const Case cases[] = {
        {"news batch",
         MessageFormat::NewsBatch,
         "#! rnews 6\nA: 1\n\n#! rnews 5\nB: 2\n",
         {"A: 1\n\n", "B: 2\n"}},
        {"news batch with CR LF framing and bodies",
         MessageFormat::NewsBatch,
         "#! rnews 8\r\nA: 1\r\n\r\n",
         {"A: 1\n\n"}},
        {"mailbox with blank separators",
         MessageFormat::Mailbox,
         "From a Mon Jan  1 10:00:00 2024\nA: 1\n\nbody\n\nFrom b Mon Jan  1 10:00:00 2024\nB: 2\n\nx\n",
         {"A: 1\n\nbody\n", "B: 2\n\nx\n"}},
        {"mailbox: >From unquoted one level",
         MessageFormat::Mailbox,
         "From a x\nA: 1\n\n>From here\n>>From there\n> From not\n",
         {"A: 1\n\nFrom here\n>From there\n> From not\n"}},
        {"mailbox: From_ with a time separates without blank line",
         MessageFormat::Mailbox,
         "From a Mon Jan  1 10:00:00 2024\nA: 1\nFrom b Tue Jan  2 11:00:00 2024\nB: 2\n",
         {"A: 1\n", "B: 2\n"}},
        {"mailbox: unquoted From in text after a non-blank line stays",
         MessageFormat::Mailbox,
         "From a x\nA: 1\n\nwords\nFrom me to you\n",
         {"A: 1\n\nwords\nFrom me to you\n"}},
        {"mailbox: last line without newline kept so",
         MessageFormat::Mailbox,
         "From a x\nA: 1\n\nend",
         {"A: 1\n\nend"}},
        {"mailbox: empty message skipped",
         MessageFormat::Mailbox,
         "From a x\n\nFrom b x\nB: 1\n",
         {"B: 1\n"}},
        {"MMDF",
         MessageFormat::Mmdf,
         "\x01\x01\x01\x01\nA: 1\n\x01\x01\x01\x01\n\x01\x01\x01\x01\nB: 2\n\x01\x01\x01\x01\n",
         {"A: 1\n", "B: 2\n"}},
        {"length prefixed",
         MessageFormat::LengthPrefixed,
         be32(5) + "A: 1\n" + be32(0) + be32(2) + "B\n",
         {"A: 1\n", "B\n"}},
        {"length prefixed holding CR LF", MessageFormat::LengthPrefixed, be32(6) + "A: 1\r\n", {"A: 1\n"}},
        {"lone CR kept", MessageFormat::LengthPrefixed, be32(3) + "a\rb", {"a\rb"}},
        // Files of old DOS packers: a Ctrl-Z after the last message.
        {"news batch ending in Ctrl-Z", MessageFormat::NewsBatch, "#! rnews 5\nA: 1\n\x1a", {"A: 1\n"}},
        {"mailbox ending in Ctrl-Z",
         MessageFormat::Mailbox,
         "From a x\r\nA: 1\r\n\r\nbody\r\n\r\n\x1a",
         {"A: 1\n\nbody\n"}},
        {"length prefixed ending in Ctrl-Z", MessageFormat::LengthPrefixed, be32(2) + "A\n\x1a", {"A\n"}},
        {"a Ctrl-Z a length counts stays", MessageFormat::LengthPrefixed, be32(2) + "A\x1a", {"A\x1a"}},
        {"MMDF ending in Ctrl-Z",
         MessageFormat::Mmdf,
         "\x01\x01\x01\x01\nA\n\x01\x01\x01\x01\n\x1a",
         {"A\n"}},
        {"news batch turned CR LF after it was counted",
         MessageFormat::NewsBatch,
         "#! rnews 8\r\nA: 1\r\n\r\nb\r\n#! rnews 5\r\nB: 2\r\n\x1a",
         {"A: 1\n\nb\n", "B: 2\n"}},
        {"news batch counted with its CR LF stays counted so",
         MessageFormat::NewsBatch,
         "#! rnews 11\r\nA: 1\r\n\r\nb\r\n#! rnews 6\r\nB: 2\r\n",
         {"A: 1\n\nb\n", "B: 2\n"}},
        // Mailboxes whose writer counts the body instead of quoting.
        {"mailbox: Content-Length keeps an unquoted From line in the body",
         MessageFormat::Mailbox,
         "From a Mon Jan  1 10:00:00 2024\nContent-Length: 22\n\nhi\n\nFrom me to you\nx\n\n"
         "From b Mon Jan  1 10:00:00 2024\nB: 2\n\ny\n",
         {"Content-Length: 22\n\nhi\n\nFrom me to you\nx\n", "B: 2\n\ny\n"}},
        {"mailbox: Content-Length of the last message and CR LF",
         MessageFormat::Mailbox,
         "From a x\r\ncontent-length:  8\r\n\r\nhi\r\n\r\nFrom\r\n",
         {"content-length:  8\n\nhi\n\nFrom\n"}},
        {"mailbox: a Content-Length that misses the next From line is not trusted",
         MessageFormat::Mailbox,
         "From a x\nContent-Length: 3\n\nhi\n\nFrom b x\nB: 2\n",
         {"Content-Length: 3\n\nhi\n", "B: 2\n"}},
    };
    // Every case here must finish without damage, so a good file never reads as broken.
    for (const Case& c : cases) {
        Split s = splitAll(c.format, c.data);
        EXPECT_EQ(s.messages, c.messages) << c.why;
        EXPECT_EQ(s.damage, "") << c.why;
    }
}

TEST(MessageSplitter, StopsAtDamageKeepingWholeMessagesBefore) {
    struct Case {
        const char* why;
        MessageFormat format;
        std::string data;
        std::size_t whole;
        std::string damage;
    };
    // Offsets point at the framing that failed: "#! rnews 2\n" plus "A\n" take 13 bytes, and a
    // word plus "A" take 5. In the last case the count 3 ends after "A\r\n" at 15, and neither
    // that end nor the CR-LF-as-one end at 16 starts a "#! rnews" line, so "bc" at 15 is damage.
    const Case cases[] = {
        {"rnews length past the end", MessageFormat::NewsBatch, "#! rnews 2\nA\n#! rnews 99\nB\n", 1,
         "offset 13: article of 99 bytes runs past the end of the file"},
        {"rnews garbage framing", MessageFormat::NewsBatch, "#! rnews 2\nA\njunk\n", 1,
         "offset 13: expected \"#! rnews\" line"},
        {"rnews bad number", MessageFormat::NewsBatch, "#! rnews x1\nA\n", 0,
         "offset 0: bad article length in \"#! rnews\" line"},
        {"length word past the end", MessageFormat::LengthPrefixed, be32(1) + "A" + be32(1000) + "B", 1,
         "offset 5: message of 1000 bytes runs past the end of the file"},
        {"length word cut", MessageFormat::LengthPrefixed, be32(1) + "A" + std::string("\0\0", 2), 1,
         "offset 5: length word cut short"},
        {"MMDF without closing line", MessageFormat::Mmdf,
         "\x01\x01\x01\x01\nA\n\x01\x01\x01\x01\n\x01\x01\x01\x01\nB\n", 1,
         "offset 12: message has no closing Ctrl-A line"},
        {"mailbox not starting with From", MessageFormat::Mailbox, "Subject: x\n", 0,
         "offset 0: expected \"From \" line"},
        {"a Ctrl-Z with more after it", MessageFormat::NewsBatch, "#! rnews 2\nA\n\x1ajunk\n", 1,
         "offset 13: expected \"#! rnews\" line"},
        {"CR LF batch whose counts fit neither way", MessageFormat::NewsBatch,
         "#! rnews 3\r\nA\r\nbc\r\n#! rnews 1\r\nB", 1, "offset 15: expected \"#! rnews\" line"},
    };
    // whole is how many messages came out before the splitter stopped.
    for (const Case& c : cases) {
        Split s = splitAll(c.format, c.data);
        EXPECT_EQ(s.messages.size(), c.whole) << c.why;
        EXPECT_EQ(s.damage, c.damage) << c.why;
    }
}

// Every prefix of a good file splits without a crash and never yields a
// message that was not whole in the full file (text framings may yield a
// shorter last message, which the damage check of the caller cannot see;
// the length-framed ones must report damage instead).
TEST(MessageSplitter, SurvivesEveryPrefix) {
    // The first article counts 11 bytes, "A: 1\n\nabcd\n", and ends exactly where the second
    // framing line starts.
    std::string batch = "#! rnews 11\nA: 1\n\nabcd\n#! rnews 5\nB: 2\n";
    std::string binary = be32(4) + "A: 1" + be32(4) + "B: 2";
    // A prefix may only yield one of the two complete articles; a cut framing line, or a count
    // that reaches past the cut, must not produce a partial one.
    for (std::size_t n = 0; n <= batch.size(); ++n) {
        Split s = splitAll(MessageFormat::NewsBatch, std::string_view(batch).substr(0, n));
        for (const std::string& m : s.messages) EXPECT_TRUE(m == "A: 1\n\nabcd\n" || m == "B: 2\n") << n;
    }
    // binary is 16 bytes: a word and four bytes, twice.
    for (std::size_t n = 0; n <= binary.size(); ++n) {
        Split s = splitAll(MessageFormat::LengthPrefixed, std::string_view(binary).substr(0, n));
        for (const std::string& m : s.messages) EXPECT_TRUE(m == "A: 1" || m == "B: 2") << n;
        // Only the empty prefix, the cut after the first message at byte 8 and the whole file end
        // on a record boundary. Every other cut leaves a short word or a length past the end,
        // which must be reported.
        if (n != 0 && n != 8 && n != binary.size()) {
            EXPECT_NE(s.damage, "") << n;
        }
    }
    // The closing delimiter without its LF still reads as a delimiter line, so the loop stops
    // before that prefix. Every shorter prefix lacks a closing line and must yield nothing.
    std::string mmdf = "\x01\x01\x01\x01\nA\n\x01\x01\x01\x01\n";
    for (std::size_t n = 0; n + 1 < mmdf.size(); ++n) {
        Split s = splitAll(MessageFormat::Mmdf, std::string_view(mmdf).substr(0, n));
        EXPECT_TRUE(s.messages.empty()) << n;
    }
}

}  // namespace
// The copy-free split: a message that needs no change is a view of the
// data itself; one with CR LF line ends comes in the scratch buffer,
// changed.  Both give the bytes the copying split gives.
TEST(MessageSplitter, ViewsTheDataUnlessAMessageMustChange) {
    struct Case {
        const char* why;
        MessageFormat format;
        std::string data;
        std::vector<bool> inData;  // per message: a view of the data
    };
    // Counts 9, 7, 4 and 5 cover their bodies, and the count 11 of the second news article takes
    // its CR LF bytes raw, whose conversion forces the scratch copy. The lone CR in "A:\rx" has no
    // LF after it, so withLf leaves the view as it is.
    const Case cases[] = {
        {"news batch",
         MessageFormat::NewsBatch,
         "#! rnews 9\nA: 1\n\nb\nc\n#! rnews 11\nA: 2\r\n\r\nb\r\n",
         {true, false}},
        {"lone CR stays, so no copy", MessageFormat::NewsBatch, "#! rnews 7\nA:\rx\n\nb", {true}},
        {"length-prefixed",
         MessageFormat::LengthPrefixed,
         be32(4) + "A\n\nb" + be32(5) + "A\r\n\nb",
         {true, false}},
        {"MMDF", MessageFormat::Mmdf, "\x01\x01\x01\x01\nA: 1\n\nb\n\x01\x01\x01\x01\n", {true}},
        {"mailbox always copies",
         MessageFormat::Mailbox,
         "From a@b Mon Jan  1 10:00:00 2024\nA: 1\n\nb\n",
         {false}},
    };
    // The copying split gives the reference bytes, and the copy-free split must match them message
    // by message.
    for (const Case& c : cases) {
        Split copied = splitAll(c.format, c.data);
        MessageSplitter splitter(c.format, c.data);
        std::string scratch;
        std::string_view message;
        std::vector<bool> inData;
        std::size_t n = 0;
        while (splitter.next(message, scratch)) {
            // Guards the index into copied.messages in case the copy-free split yields more
            // messages.
            ASSERT_LT(n, copied.messages.size()) << c.why;
            EXPECT_EQ(message, copied.messages[n++]) << c.why;
            // A view of the data lies inside the buffer of c.data; a message in scratch lies
            // outside it, because scratch is a separate string.
            inData.push_back(message.data() >= c.data.data() &&
                             message.data() < c.data.data() + c.data.size());
        }
        // Equal counts show that the two splits stop after the same message.
        EXPECT_EQ(n, copied.messages.size()) << c.why;
        EXPECT_EQ(inData, c.inData) << c.why;
    }
}

}  // namespace quib
