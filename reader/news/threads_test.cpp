/*
 * Tests of the thread builder, subject comparison, chooseShown, Pool, shortenSubject and
 * formatArticleLine. Most tests go through Group, which writes a temporary overview file and
 * newsrc entry, then call buildThreads and chooseShown and compare the shown list, rendered as
 * text by describe, with an expected string. One test holds the builder to modelThreads, a plain
 * restatement of the threading rules, on seeded random input. Another derives the Unread marks
 * from the All list. Pool, subject shortening and the list line are checked directly, without any
 * file.
 */
#include "reader/news/threads.h"

#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quib {
namespace {

// One overview record as the test writes it; the author defaults so most cases need give only
// number, subject, Message-ID and References.
struct Article {
    std::uint32_t number;
    std::string subject;
    std::string id;
    std::string references;
    std::string author = "A Poster";
};

// One group "g" whose overview file holds the given records, and its
// newsrc entry with the given read ranges.
struct Group {
    // mkdtemp gives each Group its own directory. The overview header for the range is written
    // first, then each record in the given order through one encoder, before the newsrc line is
    // parsed against the one-entry active list in that directory.
    Group(OverviewRange range, const std::vector<Article>& articles, const std::string& newsrcLine = "g:") {
        std::string tmpl = (std::filesystem::temp_directory_path() / "quib-threads-XXXXXX").string();
        dir = ::mkdtemp(tmpl.data()) ? tmpl : std::string();
        OverviewEncoder enc;
        std::string bytes = encodeOverviewHeader(range);
        for (const Article& a : articles)
            bytes += enc.encode(a.number, 0, a.subject, a.author, a.id, a.references);
        std::ofstream(dir + "/g.ov", std::ios::binary) << bytes;
        active.push_back(std::make_unique<ActiveGroup>(ActiveGroup{"g", "g.ov", 86400, 0, {}}));
        newsrc.parse(newsrcLine + "\n", active, dir, nullptr);
    }
    // The error_code overload of remove_all keeps a failed cleanup from throwing out of the
    // destructor.
    ~Group() {
        std::error_code ec;
        std::filesystem::remove_all(dir, ec);
    }
    // The newsrc line names only "g", so the front group is the one under test.
    nrcgroup& group() { return *newsrc.groups().front(); }

    std::string dir;
    ActiveList active;
    Newsrc newsrc;
};

// The shown articles as "number:flags" with the flags as "F" (first in
// thread), "G" (first subject group), "S" (subject shown before).
std::string describe(const std::vector<MessageSummary*>& shown) {
    // The status letter ends each entry, so an unread article ends in a blank: 11 with F and G
    // unread gives "11:FG ", which is why expected strings hold two blanks between entries.
    std::string out;
    for (const MessageSummary* s : shown) {
        if (!out.empty()) out += ' ';
        out += std::to_string(s->number) + ":";
        if (s->flags & kFirstInThread) out += 'F';
        if (s->flags & kFirstSubjectGroup) out += 'G';
        if (s->flags & kSubjectShownBefore) out += 'S';
        out += s->status;
    }
    return out;
}

// A fixed range of 10 to 20 and ShowMode::All, so no article is left out whatever its read state.
std::string threadsOf(const std::vector<Article>& articles, int join = 0) {
    Group g({10, 20}, articles);
    ThreadList threads = buildThreads(g.group(), join);
    return describe(chooseShown(threads, g.group(), ShowMode::All));
}

// All three share one subject, so all are G, and 12 and 10 follow 11 in the same group and carry
// S.
TEST(Threads, AReplyBeforeItsParentIsPlacedAfterIt) {
    // 10 answers 11 but comes first: 11 goes in before it.  12, another
    // answer to 11, goes right after its parent.
    EXPECT_EQ(threadsOf({{10, "Topic", "r@x", "p@x"}, {11, "Topic", "p@x", ""}, {12, "Topic", "s@x", "p@x"}}),
              "11:FG  12:GS  10:GS ");
}

// 13 carries neither F nor G: it opens the second subject group of 11's thread, and nothing of
// that group was shown before it.
TEST(Threads, AMissingParentStillJoinsItsReplies) {
    // 11 and 13 both answer gone@x, which is not in the group; 12 is
    // unrelated.  13 has another subject: a second subject group.
    EXPECT_EQ(threadsOf({{11, "Lost", "a@x", "gone@x"},
                         {12, "Elsewhere", "b@x", ""},
                         {13, "Found again", "c@x", "gone@x"}}),
              "11:FG  13:  12:FG ");
}

// "hello   WORLD" matches "Hello world" by case and blank folding. "Hello wor" ends after 9
// matched characters, so it joins only when the join count is between 1 and 9.
TEST(Threads, SubjectsJoinWithoutRegardToCaseAndBlanks) {
    struct Case {
        const char* why;
        int join;
        const char* want;
    };
    for (const Case& c : {Case{"truncated subjects never join with 0", 0, "10:FG  11:GS  12:FG "},
                          Case{"one matched character is enough with 1", 1, "10:FG  11:GS  12:GS "},
                          Case{"the nine characters of 'Hello wor' with 9", 9, "10:FG  11:GS  12:GS "},
                          Case{"but not with 10", 10, "10:FG  11:GS  12:FG "}}) {
        EXPECT_EQ(threadsOf({{10, "Hello world", "a@x", ""},
                             {11, "hello   WORLD", "b@x", ""},
                             {12, "Hello wor", "c@x", ""}},
                            c.join),
                  c.want)
            << c.why;
    }
}

// For "abc" against "abcd", 3 characters match before "abc" ends, so join 3 accepts and join 4
// refuses. For "" against "x", 0 are matched, below join 1.
TEST(Threads, SubjectComparison) {
    struct Case {
        const char* a;
        const char* b;
        int join;
        bool equal;
    };
    for (const Case& c : {Case{"Hello world", "HELLO\t \tworld", 0, true},
                          Case{"Hello world", "Helloworld", 0, false}, Case{"caf\xe9", "CAF\xe9", 0, true},
                          Case{"caf\xe9", "caf\xc9", 0, false},  // bytes of 128 and above exactly
                          Case{"abc", "abcd", 3, true}, Case{"abc", "abcd", 4, false}, Case{"", "", 0, true},
                          Case{"", "x", 1, false}}) {
        EXPECT_EQ(subjectsEqual(c.a, c.b, c.join), c.equal) << c.a << " / " << c.b << " / " << c.join;
    }
}

// The range is 10 to 14 and the newsrc starts empty, so the read ranges after building show which
// numbers were passed without a record. With 10, 11, 14 that is 12-13.
TEST(Threads, NumbersWithoutARecordAreMarkedRead) {
    struct Case {
        const char* why;
        std::vector<std::uint32_t> numbers;
        const char* newsrc;
    };
    const Case cases[] = {
        {"a gap between records", {10, 11, 14}, "g: 12-13\n"},
        {"no gap", {10, 11, 12, 13, 14}, "g:\n"},
        // Damaged records: none of them may mark a later record's article.
        {"a number past the range", {10, 4000000000u, 14}, "g: 11-13\n"},
        {"a number below an earlier one", {10, 13, 11, 14}, "g: 11-12\n"},
        {"a number below the range", {10, 3, 12}, "g: 11\n"},
    };
    for (const Case& c : cases) {
        std::vector<Article> articles;
        for (std::uint32_t n : c.numbers) articles.push_back({n, "s", std::to_string(n) + "@x", ""});
        Group g({10, 14}, articles);
        ThreadList threads = buildThreads(g.group(), 0);
        // Every record becomes a summary, whatever its number.
        EXPECT_EQ(threads.summaryCount, c.numbers.size()) << c.why;
        EXPECT_EQ(g.newsrc.format(), c.newsrc) << c.why;
    }
}

// 11 and 13 both answer 10 and share subject T, giving the order 10, 13, 11 in the first group. 12
// is subject U, a second group. With 10 and 11 read, 13 is shown first and 12 after it.
TEST(Threads, UnreadOnlyLeavesReadArticlesOutAndCountsTheRest) {
    Group g({10, 13},
            {{10, "T", "a@x", ""}, {11, "T", "b@x", "a@x"}, {12, "U", "c@x", "b@x"}, {13, "T", "d@x", "a@x"}},
            "g: 10-11");
    ThreadList threads = buildThreads(g.group(), 0);
    // The first shown article of the thread carries F even though it is a
    // reply; its subject group was not shown before it.
    EXPECT_EQ(describe(chooseShown(threads, g.group(), ShowMode::Unread)), "13:FG  12: ");
    EXPECT_EQ(g.group().unread, 2u);
}

// Unread shows nothing; All shows both marked 'R', and the unread count stays 0.
TEST(Threads, AnAllReadGroupShowsNothingUnreadAndEverythingAsRead) {
    Group g({1, 2}, {{1, "T", "a@x", ""}, {2, "T", "b@x", "a@x"}}, "g: 1-2");
    ThreadList threads = buildThreads(g.group(), 0);
    EXPECT_TRUE(chooseShown(threads, g.group(), ShowMode::Unread).empty());
    EXPECT_EQ(describe(chooseShown(threads, g.group(), ShowMode::All)), "1:FGR 2:GSR");
    EXPECT_EQ(g.group().unread, 0u);
}

// The file is removed before building, so the reader cannot open it.
TEST(Threads, AMissingOverviewFileGivesNoThreads) {
    Group g({1, 2}, {});
    std::filesystem::remove(g.dir + "/g.ov");
    ThreadList threads = buildThreads(g.group(), 0);
    EXPECT_TRUE(threads.threads.empty());
    EXPECT_EQ(threads.summaryCount, 0u);
}

// The threading rules in their plainest form, to hold the builder to:
// ordered maps, whole-string comparisons, the subject table as a list
// searched from the most recent entry.  The result is described as
// describe() does, each article followed by its kept Message-ID and
// References.
std::string modelThreads(const std::vector<Article>& articles, int join) {
    // Thread choice order in the model: the first References word already seen, then the article's
    // own Message-ID, then the most recent matching subject. With a join count, subjects must also
    // fall in the same bucket. That bucket is the sum of their first two lowercased bytes modulo
    // 97. For example "Hello wor" gives (104 + 101) % 97 = 11.
    struct Model {
        std::uint32_t number;
        std::string id;
        std::optional<std::string> references;
    };
    using Group = std::pair<std::string, std::vector<std::size_t>>;  // subject, members
    std::vector<Model> models;
    std::vector<std::vector<Group>> threads;
    std::map<std::string, std::size_t> ids;
    std::vector<std::pair<std::string, std::size_t>> subjects;
    // Splits on blanks and tabs only. The appended blank flushes the last word.
    auto words = [](const std::string& text) {
        std::vector<std::string> out;
        std::string word;
        for (char c : text + ' ') {
            if (c != ' ' && c != '\t') {
                word += c;
            } else if (!word.empty()) {
                out.push_back(word);
                word.clear();
            }
        }
        return out;
    };
    auto bucket = [](const std::string& subject) {
        auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c + 32) : c; };
        return (subject.empty() ? 0 : std::uint8_t(lower(subject[0]))) +
               (subject.size() > 1 ? std::uint8_t(lower(subject[1])) : 0);
    };
    auto sameSubjects = [&](const std::string& stored, const std::string& subject) {
        if (join == 0) return subjectsEqual(stored, subject, 0);
        return bucket(stored) % 97 == bucket(subject) % 97 && subjectsEqual(stored, subject, join);
    };
    for (const Article& a : articles) {
        const std::vector<std::string> refs = words(a.references);
        std::optional<std::size_t> thread;
        for (const std::string& w : refs) {
            if (auto it = ids.find(w); it != ids.end()) {
                thread = it->second;
                break;
            }
        }
        if (!thread && !a.id.empty())
            if (auto it = ids.find(a.id); it != ids.end()) thread = it->second;
        for (auto it = subjects.rbegin(); !thread && it != subjects.rend(); ++it)
            if (sameSubjects(it->first, a.subject)) thread = it->second;

        const std::size_t me = models.size();
        models.push_back({a.number, a.id, std::nullopt});
        // The kept References is the last word when there are several, else the line unchanged. So
        // "a2 a1" keeps "a1", while " a1" and "  " are kept as they stand.
        if (!a.references.empty()) models[me].references = refs.size() > 1 ? refs.back() : a.references;
        const std::string parent = refs.empty() ? "" : refs.back();
        if (!thread) {
            thread = threads.size();
            threads.emplace_back();
        }
        // Within the thread, groups are matched by subjectsEqual alone, without the bucket test.
        std::vector<Group>& groups = threads[*thread];
        auto g = std::find_if(groups.begin(), groups.end(),
                              [&](const Group& x) { return subjectsEqual(x.first, a.subject, join); });
        if (g == groups.end()) g = groups.insert(groups.end(), Group{a.subject, {}});
        std::vector<std::size_t>& members = g->second;
        // An article goes before the first member whose kept References equals its Message-ID, or
        // right after its parent, whichever comes first, else at the end. For example, 10 answers
        // p@x, 11 with id p@x goes before 10, and 12 answering p@x goes after 11.
        auto at = members.end();
        for (auto p = members.begin(); p != members.end(); ++p) {
            if (!a.id.empty() && models[*p].references == a.id) {
                at = p;
                break;
            }
            if (!parent.empty() && models[*p].id == parent) {
                at = p + 1;
                break;
            }
        }
        members.insert(at, me);

        // Its own Message-ID and every References word now point at this thread, taking over any
        // thread they pointed at before.
        if (!a.id.empty()) ids[a.id] = *thread;
        for (const std::string& w : refs) ids[w] = *thread;
        // The most recent matching subject entry is moved to this thread rather than a new one
        // added, so later lookups by subject find the latest thread.
        auto known = std::find_if(subjects.rbegin(), subjects.rend(),
                                  [&](const auto& e) { return sameSubjects(e.first, a.subject); });
        if (known != subjects.rend())
            known->second = *thread;
        else
            subjects.emplace_back(a.subject, *thread);
    }
    // Marks as describe shows them: F for the very first member, G for the first group, S for
    // every member after a group's first. The status letter is replaced by the Message-ID and kept
    // References.
    std::string out;
    for (const std::vector<Group>& groups : threads) {
        for (std::size_t gi = 0; gi < groups.size(); ++gi) {
            for (std::size_t mi = 0; mi < groups[gi].second.size(); ++mi) {
                const Model& m = models[groups[gi].second[mi]];
                if (!out.empty()) out += ' ';
                out += std::to_string(m.number) + ":";
                if (gi == 0 && mi == 0) out += 'F';
                if (gi == 0) out += 'G';
                if (mi > 0) out += 'S';
                out += " <" + m.id + "|" + m.references.value_or("(none)") + ">";
            }
        }
    }
    return out;
}

TEST(Threads, BuildsWhatThePlainRulesBuildOnSeededOddInput) {
    // Few distinct Message-IDs and subjects, so that articles meet: replies
    // before parents, missing parents, repeated and self references, empty
    // and blank-holding Message-IDs equal to References lines that are not
    // a single word, subjects that differ in case, blanks or length.
    const char* kIds[] = {"a1",
                          "a2",
                          "a3",
                          "a4",
                          "a5",
                          "a6",
                          "a7",
                          "a8",
                          " a1",
                          "a1 ",
                          "a 2",
                          "",
                          "long.id.1@x.org",
                          "long.id.22@x.org"};
    // Words longer than eight bytes, with blanks and tabs at several places
    // of a group of eight bytes.
    const char* kReferences[] = {"",
                                 "a1",
                                 "a2 a1",
                                 "a3 a4 a5",
                                 " a1",
                                 "a1 ",
                                 "  ",
                                 "a 2",
                                 "\ta6 ",
                                 "a9",
                                 "a5 a5",
                                 "a7",
                                 "a8 a1",
                                 "long.id.1@x.org",
                                 "a1 long.id.1@x.org\tlong.id.22@x.org",
                                 "long.id.22@x.org long.id.1@x.org",
                                 "long.id.22@x.org\ta3",
                                 "1234567 long.id.1@x.org  12345678\tlong.id.22@x.org"};
    const char* kSubjects[] = {"Topic", "topic", "TOPIC  x", "Topic x", "Hello wor", "Hello world",
                               "",      " lead", "  lead",   "Tx",      "tX y"};
    // A fixed seed, so a failing round can be rerun as it was.
    std::mt19937 rng(20240611);
    // The range runs from the first to the last number, so no number lacks a record and nothing is
    // marked read.
    auto check = [](const std::vector<Article>& articles, int join) {
        Group g({articles.front().number, articles.back().number}, articles);
        ThreadList threads = buildThreads(g.group(), join);
        std::string built;
        for (const MessageSummary* s : chooseShown(threads, g.group(), ShowMode::All)) {
            if (!built.empty()) built += ' ';
            built += std::to_string(s->number) + ":";
            if (s->flags & kFirstInThread) built += 'F';
            if (s->flags & kFirstSubjectGroup) built += 'G';
            if (s->flags & kSubjectShownBefore) built += 'S';
            built += " <" + std::string(*s->messageId) + "|" + s->references.value_or("(none)") + ">";
        }
        return built == modelThreads(articles, join);
    };
    // Join 0 never joins truncated subjects; 1 and 5 let "Hello wor" and the short subjects meet
    // differently.
    for (int join : {0, 1, 5}) {
        for (int round = 0; round < 100; ++round) {
            std::vector<Article> articles;
            // Between 1 and 40 articles, numbered from 10 in file order.
            const std::uint32_t count = 1 + rng() % 40;
            for (std::uint32_t n = 10; n < 10 + count; ++n) {
                articles.push_back({n, kSubjects[rng() % std::size(kSubjects)], kIds[rng() % std::size(kIds)],
                                    kReferences[rng() % std::size(kReferences)]});
            }
            ASSERT_TRUE(check(articles, join)) << "join " << join << ", round " << round;
        }
        // A file many times the reader's buffer, whose subject and author
        // tables keep growing: the builder reads records ahead of the one
        // it threads, and what it keeps of them must outlive both.
        std::vector<Article> articles;
        // 3000 records, about a third with a subject of their own, each with an author of more
        // than 400 bytes.
        for (std::uint32_t n = 10; n < 3010; ++n) {
            const std::string unique = std::to_string(n) + std::string(100, 'x');
            articles.push_back({n, rng() % 3 == 0 ? "Own " + unique : kSubjects[rng() % std::size(kSubjects)],
                                kIds[rng() % std::size(kIds)], kReferences[rng() % std::size(kReferences)],
                                "Poster " + unique + std::string(300, 'y')});
        }
        ASSERT_TRUE(check(articles, join)) << "join " << join << ", large";
    }
}

TEST(Threads, UnreadOnlyMarksWhatTheShownArticlesBeginOnSeededInput) {
    // With articles left out, the first shown one of a thread or subject
    // group takes over its marks.  The plain rule, from the list of every
    // article: drop the read ones, then mark each shown one from what was
    // shown before it in its thread and group.
    std::mt19937 rng(20261214);
    const char* kSubjects[] = {"Topic", "Other", "Third"};
    for (int round = 0; round < 50; ++round) {
        std::vector<Article> articles;
        const std::uint32_t count = 1 + rng() % 60;
        for (std::uint32_t n = 1; n <= count; ++n) {
            std::string refs;
            // References name only an earlier article, or none, so a parent always precedes its
            // replies.
            if (n > 1 && rng() % 3 != 0) refs = "m" + std::to_string(1 + rng() % (n - 1));
            articles.push_back({n, kSubjects[rng() % std::size(kSubjects)], "m" + std::to_string(n), refs});
        }
        std::string newsrcLine = "g:";
        for (std::uint32_t n = 1; n <= count; ++n)
            if (rng() % 2 == 0) newsrcLine += (newsrcLine.size() == 2 ? " " : ",") + std::to_string(n);
        Group g({1, count}, articles, newsrcLine);
        ThreadList threads = buildThreads(g.group(), 0);

        std::string expected;
        std::uint32_t unread = 0;
        bool threadShown = false, groupShown = false;
        // The All list gives the full order. A thread restarts at F, and a group restarts where S
        // is absent. The Unread marks are then rebuilt from what was shown before in each.
        for (const MessageSummary* s : chooseShown(threads, g.group(), ShowMode::All)) {
            if (s->flags & kFirstInThread) threadShown = false;
            if (!(s->flags & kSubjectShownBefore)) groupShown = false;
            if (s->status == 'R') continue;
            if (!expected.empty()) expected += ' ';
            expected += std::to_string(s->number) + ":";
            if (!threadShown) expected += 'F';
            if (s->flags & kFirstSubjectGroup) expected += 'G';
            if (groupShown) expected += 'S';
            expected += ' ';
            threadShown = groupShown = true;
            ++unread;
        }
        EXPECT_EQ(describe(chooseShown(threads, g.group(), ShowMode::Unread)), expected) << newsrcLine;
        EXPECT_EQ(g.group().unread, unread) << newsrcLine;
    }
}

// 100000 summaries reach past the chunks that double and into several full ones.
TEST(Pool, KeepsEveryObjectInPlaceAndInOrderAcrossItsChunks) {
    // Past the chunks that double and into several full ones.
    Pool<MessageSummary> pool;
    std::vector<MessageSummary*> made;
    for (std::uint32_t i = 0; i < 100000; ++i) {
        // Addresses are taken as objects are made, to show that later growth never moves them.
        made.push_back(&pool.emplace());
        made.back()->number = i;
    }
    ASSERT_EQ(pool.size(), made.size());
    for (std::uint32_t i = 0; i < made.size(); ++i) {
        ASSERT_EQ(&pool[i], made[i]) << i;
        ASSERT_EQ(pool[i].number, i);
    }
    // After the move the source is empty, and the objects keep their addresses in the new pool.
    Pool<MessageSummary> moved = std::move(pool);
    EXPECT_TRUE(pool.empty());
    EXPECT_EQ(&moved[99999], made[99999]);
}

// For the 70-character subject in 55, the kept start "Announcing release two of the frobni" is 36,
// the dots 3, and "embedded devices" 16, making 55. In the long-word case the result is 26
// characters, the dots, then 26 more, also 55.
TEST(ShortenSubject, KeepsTheStartAndTheLastTwoWords) {
    struct Case {
        const char* why;
        std::string subject;
        int width;
        std::string want;
    };
    const std::string longWord = "Subject of a test: " + std::string(51, 'x');
    for (const Case& c : {
             Case{"fits", "Short subject", 55, "Short subject"},
             Case{"exactly the width", std::string(55, 's'), 55, std::string(55, 's')},
             Case{"70 characters in 55",
                  "Announcing release two of the frobnicator toolkit for embedded devices", 55,
                  "Announcing release two of the frobni...embedded devices"},
             Case{"last words begin before the cut point", longWord, 55,
                  "Subject of a test: xxxxxxx..." + std::string(26, 'x')},
             Case{"too narrow for dots", "abcdef", 3, "abc"},
         }) {
        std::string got = shortenSubject(c.subject, c.width);
        EXPECT_EQ(got, c.want) << c.why;
        // No case may give more characters than the width.
        EXPECT_LE(int(got.size()), c.width) << c.why;
    }
}

// The author is cut to 18, "A very long author". The status 'R' ends every line.
TEST(ArticleLine, ShowsEachSubjectOnceWithDotsAndMarks) {
    const std::string subject70 = "Announcing release two of the frobnicator toolkit for embedded devices";
    MessageSummary s;
    s.subject = SharedString(subject70);
    s.author = SharedString("A very long author name here");
    s.status = 'R';
    struct Case {
        const char* why;
        std::uint8_t flags;
        std::string subjectColumn;
    };
    // A repeated subject shows as a dot padded to the column. A subject group other than the
    // thread's first is marked with '>' and so keeps 54 characters for the subject.
    for (const Case& c : {
             Case{"thread start", kFirstInThread | kFirstSubjectGroup,
                  "Announcing release two of the frobni...embedded devices"},
             Case{"later in the first subject", kFirstSubjectGroup | kSubjectShownBefore,
                  "." + std::string(54, ' ')},
             Case{"first of a new subject", 0, ">" + shortenSubject(subject70, 54)},
             Case{"later in a new subject", kSubjectShownBefore, ">." + std::string(53, ' ')},
         }) {
        s.flags = c.flags;
        EXPECT_EQ(formatArticleLine(s, 55, '|', Charset::None), c.subjectColumn + "|A very long author|R")
            << c.why;
    }
}

// With a subject width of 10 and one separator, the author column starts at offset 11.
TEST(ArticleLine, TranslatesHighBytesOfTheCharacterSet) {
    MessageSummary s;
    s.subject = SharedString("caf\xe9");
    s.author = SharedString("\xe0");
    s.flags = kFirstInThread | kFirstSubjectGroup;
    std::string line = formatArticleLine(s, 10, '|', Charset::Iso8859_1);
    EXPECT_EQ(line.substr(0, 4), "caf\x82");  // e acute in code page 850
    EXPECT_EQ(line.substr(11, 1), "\x85");    // a grave
    line = formatArticleLine(s, 10, '|', Charset::Iso8859_8);
    EXPECT_EQ(line.substr(11, 1), "\x80");  // alef in code page 862
}

}  // namespace
}  // namespace quib
