/*
 * Round-trips overview records through OverviewEncoder and OverviewReader: the exact bytes
 * written, texts shared after reading, appending with seeded tables, damaged index lines, files
 * cut at every length, records that straddle read blocks, overlong lines and every short line
 * length. Each test writes bytes into a temporary directory and reads them back, either with
 * readAll or with its own reader loop. An encoder keeps its tables from one record to the next, so
 * the order of the encode calls decides which texts are written as indexes.
 */
#include <gtest/gtest.h>

#include "reader/store/store.h"
#include "reader/store/test_util.h"

namespace quib {
namespace {

using test::TempDir;
using test::writeBytes;

// Collects every whole record. A failed open gives an empty vector, so a missing file or one
// shorter than its header reads like a file with no records.
std::vector<MessageSummary> readAll(const std::string& path) {
    OverviewReader reader;
    std::vector<MessageSummary> out;
    if (!reader.open(path).ok()) return out;
    while (auto s = reader.next()) out.push_back(std::move(*s));
    return out;
}

// The third record repeats the first one's subject and author, so the encoder writes both of them
// as index line "0".
std::string sampleOverview() {
    OverviewEncoder enc;
    std::string bytes = encodeOverviewHeader({3, 7});
    bytes += enc.encode(3, 0, "Hello", "Ann", "a@x", "");
    bytes += enc.encode(5, kCrossPosted, "Other", "Bob", "b@x", "a@x");
    bytes += enc.encode(7, 0, "Hello", "Ann", "c@x", "a@x b@x");
    return bytes;
}

TEST(Overview, EncodesRepeatsAsIndexesAndReadsThemBackShared) {
    std::string bytes = sampleOverview();
    // An 8-byte header holding min 3 and max 7, each little-endian. Each record then starts with
    // its 4-byte number and a flags byte (1 for the cross-posted one). An empty References field
    // is just its newline, hence "a@x\n\n".
    std::string expected = std::string("\3\0\0\0\7\0\0\0", 8) + std::string("\3\0\0\0\0", 5) +
                           " Hello\n Ann\na@x\n\n" + std::string("\5\0\0\0\1", 5) +
                           " Other\n Bob\nb@x\na@x\n" + std::string("\7\0\0\0\0", 5) + "0\n0\nc@x\na@x b@x\n";
    EXPECT_EQ(bytes, expected);

    TempDir dir;
    writeBytes(dir.path("ov"), bytes);
    OverviewReader reader;
    ASSERT_TRUE(reader.open(dir.path("ov")).ok());
    EXPECT_EQ(reader.range().minArticleNum, 3u);
    EXPECT_EQ(reader.range().maxArticleNum, 7u);
    std::vector<MessageSummary> all;
    while (auto s = reader.next()) all.push_back(std::move(*s));
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all[0].number, 3u);
    EXPECT_EQ(all[0].subject.view(), "Hello");
    EXPECT_EQ(all[0].author.view(), "Ann");
    EXPECT_EQ(all[0].messageId, "a@x");
    EXPECT_FALSE(all[0].references);
    EXPECT_EQ(all[0].status, ' ');
    EXPECT_EQ(all[1].flags, kCrossPosted);
    EXPECT_EQ(all[1].references, "a@x");
    EXPECT_TRUE(all[2].subject.sharesWith(all[0].subject));  // stored once
    EXPECT_TRUE(all[2].author.sharesWith(all[0].author));
    EXPECT_EQ(all[2].references, "a@x b@x");

    // Appending continues the tables of the file read so far.
    OverviewEncoder more(reader);
    // substr(5) skips the number and flags. "Other" is index 1 in the table taken from the reader,
    // so it goes out as "1". "Cy" is new, so it is written with a leading blank.
    EXPECT_EQ(more.encode(8, 0, "Other", "Cy", "d@x", "").substr(5), "1\n Cy\nd@x\n\n");
}

TEST(Overview, OddLinesGiveEmptyTextsNeverACrash) {
    struct Case {
        const char* why;
        std::string subjectLine;
        std::string subject;
    };
    // "x" stops the digit loop at once, which leaves index 0 ("First"). The twenty nines stop the
    // loop once the index passes count + kMaxIndexGap, giving kNoIndex. "3" with one subject known
    // is a gap of 2 within budget, so it names an empty string.
    const Case cases[] = {
        {"index past the end", "3", ""},
        {"index far past the end", "99999999999999999999", ""},
        {"not a number reads as index 0", "x", "First"},
        {"empty line is index 0", "", "First"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string bytes = encodeOverviewHeader({1, 2}) + std::string("\1\0\0\0\0", 5) +
                            " First\n A\nm1\n\n" + std::string("\2\0\0\0\0", 5) + c.subjectLine +
                            "\n0\nm2\n\n";
        writeBytes(dir.path("ov"), bytes);
        auto all = readAll(dir.path("ov"));
        ASSERT_EQ(all.size(), 2u) << c.why;
        EXPECT_EQ(all[1].subject.view(), c.subject) << c.why;
    }
}

TEST(Overview, IndexPastTheEndExtendsTheTable) {
    // "3" with two subjects known: empty; the next new subject is index 4.
    TempDir dir;
    std::string rec = std::string("\1\0\0\0\0", 5);
    // s0 and s1 take indexes 0 and 1. "3" then extends the table through index 3 with empty
    // strings, so s4 becomes index 4 and the final "4" names it.
    std::string bytes = encodeOverviewHeader({1, 1}) + rec + " s0\n a\nm\n\n" + rec + " s1\n0\nm\n\n" + rec +
                        "3\n0\nm\n\n" + rec + " s4\n0\nm\n\n" + rec + "4\n0\nm\n\n";
    writeBytes(dir.path("ov"), bytes);
    auto all = readAll(dir.path("ov"));
    ASSERT_EQ(all.size(), 5u);
    EXPECT_EQ(all[2].subject.view(), "");
    EXPECT_EQ(all[4].subject.view(), "s4");
}

// The gap budget is shared by both tables. Record 1's subject gap of 60,000 fits and uses most of
// it. Its author gap of 60,000 exceeds the 5,536 left, and so does every later gap, so they all
// give kNoIndex.
TEST(Overview, GapsPastTheEndAreBoundedForTheWholeFile) {
    // Each record jumps 60,000 past the table's end: 50 such records in
    // under a kilobyte must not ask for 3 million strings.
    TempDir dir;
    std::string bytes = encodeOverviewHeader({1, 50});
    for (int i = 0; i < 50; ++i) {
        bytes += std::string("\1\0\0\0\0", 5) + std::to_string((i + 1) * 60000) + "\n" +
                 std::to_string((i + 1) * 60000) + "\nm\n\n";
    }
    writeBytes(dir.path("ov"), bytes);
    OverviewReader reader;
    ASSERT_TRUE(reader.open(dir.path("ov")).ok());
    std::size_t records = 0;
    while (auto s = reader.next()) {
        EXPECT_EQ(s->subject.view(), "");
        EXPECT_EQ(s->author.view(), "");
        ++records;
    }
    EXPECT_EQ(records, 50u);
    EXPECT_LE(reader.subjects().count() + reader.authors().count(), std::size_t(1) << 16);
}

TEST(Overview, EveryPrefixReadsAsWholeRecords) {
    std::string bytes = sampleOverview();
    TempDir dir;
    for (std::size_t n = 0; n <= bytes.size(); ++n) {
        writeBytes(dir.path("ov"), bytes.substr(0, n));
        auto all = readAll(dir.path("ov"));
        // Record ends at 30 = 8 + 22, 55 = 30 + 25 and 76 = 55 + 21. A prefix under 8 bytes fails
        // to open and reads as 0 records.
        std::size_t whole = n >= bytes.size() ? 3 : n >= 55 ? 2 : n >= 30 ? 1 : 0;  // record ends
        EXPECT_EQ(all.size(), whole) << n;
    }
}

TEST(Overview, LongReferencesLinesStayWhole) {
    std::string refs;
    for (int i = 0; i < 400; ++i) refs += "ref" + std::to_string(i) + "@example.invalid ";
    refs.pop_back();
    // The References line must be longer than 4095 bytes.
    ASSERT_GT(refs.size(), 4095u);
    OverviewEncoder enc;
    TempDir dir;
    std::string bytes = encodeOverviewHeader({1, 2});
    bytes += enc.encode(1, 0, "s", "a", "m1", refs);
    // The encoder turns the newline into a blank, so the subject stays a single line.
    bytes += enc.encode(2, 0, "line\nbreak", "a", "m2", "");
    writeBytes(dir.path("ov"), bytes);
    auto all = readAll(dir.path("ov"));
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[0].references, refs);
    EXPECT_EQ(all[1].subject.view(), "line break");  // a newline never splits a record
}

TEST(Overview, RecordsAcrossReadBlocksAndOverlongLines) {
    // Enough records to span several reads, and a line past the 64 KB
    // limit: cut there, its tail dropped, the next record intact.
    OverviewEncoder enc;
    // About 3,000 records of some 175 bytes each fill more than one 256 KB read block, so some
    // records straddle a refill.
    std::string bytes = encodeOverviewHeader({1, 3001});
    std::string refs(150, 'r');
    for (std::uint32_t n = 1; n <= 3000; ++n)
        bytes += enc.encode(n, 0, "s" + std::to_string(n % 7), "a", "m" + std::to_string(n) + "@x", refs);
    // 70,000 bytes is past kMaxLine, so only the first 65,536 are kept and the rest of the line is
    // skipped up to its newline.
    const std::string huge(70000, 'h');
    bytes += enc.encode(3001, 0, "s", "a", "big@x", huge);
    bytes += enc.encode(3002, 0, "t", "b", "after@x", "");
    TempDir dir;
    writeBytes(dir.path("ov"), bytes);
    auto all = readAll(dir.path("ov"));
    ASSERT_EQ(all.size(), 3002u);
    for (std::uint32_t n = 1; n <= 3000; ++n) {
        const MessageSummary& s = all[n - 1];
        ASSERT_EQ(s.number, n);
        ASSERT_EQ(s.subject.view(), "s" + std::to_string(n % 7));
        ASSERT_EQ(s.messageId, "m" + std::to_string(n) + "@x");
        ASSERT_EQ(s.references, refs);
    }
    ASSERT_TRUE(all[3000].references);
    EXPECT_EQ(all[3000].references->size(), 65536u);
    EXPECT_EQ(all[3000].references->find_first_not_of('h'), std::string_view::npos);
    EXPECT_EQ(all[3001].messageId, "after@x");
    EXPECT_FALSE(all[3001].references);
}

TEST(Overview, LinesOfEveryShortLengthReadBack) {
    // Line ends at every offset from a record's start, several of them
    // close together: a record's four line ends are found in one pass.
    OverviewEncoder enc;
    // Every pair of lengths from 0 to 40 puts line ends at each offset of the 16-byte scan blocks
    // and the byte-wise tail of findRecord.
    std::string bytes = encodeOverviewHeader({1, 41 * 41});
    std::uint32_t n = 0;
    auto text = [](char c, std::size_t length) { return std::string(length, c); };
    for (std::size_t a = 0; a <= 40; ++a)
        for (std::size_t b = 0; b <= 40; ++b)
            bytes += enc.encode(++n, 0, text('s', a), text('a', b), text('m', (a + b) % 37),
                                text('r', (a * b) % 41));
    TempDir dir;
    writeBytes(dir.path("ov"), bytes);
    auto all = readAll(dir.path("ov"));
    ASSERT_EQ(all.size(), std::size_t(n));
    n = 0;
    for (std::size_t a = 0; a <= 40; ++a) {
        for (std::size_t b = 0; b <= 40; ++b) {
            const MessageSummary& s = all[n++];
            ASSERT_EQ(s.number, n);
            ASSERT_EQ(s.subject.view(), text('s', a)) << n;
            ASSERT_EQ(s.author.view(), text('a', b)) << n;
            ASSERT_EQ(s.messageId, text('m', (a + b) % 37)) << n;
            // A zero length gives an empty References line, which next() leaves unset.
            if ((a * b) % 41 == 0)
                ASSERT_FALSE(s.references) << n;
            else
                ASSERT_EQ(s.references, text('r', (a * b) % 41)) << n;
        }
    }
}

TEST(Overview, MissingAndShortFiles) {
    TempDir dir;
    OverviewReader reader;
    // The same reader is used for both cases, since open closes any file opened before.
    EXPECT_EQ(reader.open(dir.path("none")).code(), StatusCode::NotFound);
    writeBytes(dir.path("short"), "1234");
    // 4 bytes is shorter than the 8-byte header, and the read error is clear, so the result is
    // Corrupt rather than an I/O error.
    EXPECT_EQ(reader.open(dir.path("short")).code(), StatusCode::Corrupt);
}

}  // namespace
}  // namespace quib
