// Imports packets and files the way a user does and reads the results back
// through the reader's own store code.
#include <sys/file.h>

#include <fcntl.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "reader/import/news_check.h"
#include "reader/import/news_writer.h"
#include "reader/import/test_tree.h"
#include "reader/store/store.h"

namespace quib {
namespace {

using testing::TestTree;

// One group's overview file as the reader sees it: the header range and every record in file
// order.
struct Overview {
    OverviewRange range;
    std::vector<MessageSummary> records;
};

// A group missing from the active list and an overview file that does not open both give an empty
// Overview with a default range.
Overview readOverview(NewsStore& store, const std::string& group) {
    Overview o;
    ActiveGroup* g = store.findActive(group);
    if (g == nullptr) return o;
    OverviewReader reader;
    if (!reader.open(store.overviewPath(*g)).ok()) return o;
    o.range = reader.range();
    while (auto m = reader.next()) o.records.push_back(std::move(*m));
    return o;
}

// Returns 0 for a group missing from the active list; otherwise nrcgroup counts from that group's
// overview file.
std::uint32_t unreadCount(NewsStore& store, const std::string& group) {
    ActiveGroup* g = store.findActive(group);
    if (g == nullptr) return 0;
    nrcgroup n(g, store.overviewPath(*g), nullptr);
    return n.countUnread();
}

// The stored text of an article, through the history and the spool.
std::string storedArticle(NewsStore& store, const std::string& id) {
    // Failures come back as bracketed text instead of an empty string, so an EXPECT_EQ against the
    // article text shows why it differs.
    Result<std::optional<ArticleLocation>> where = store.lookup(id);
    if (!where.ok() || !*where) return "<not in history>";
    Result<std::string> text = store.readArticle(**where);
    return text.ok() ? *text : "<" + text.status().message() + ">";
}

// INBOX records are a 4-byte length word followed by the text, so each step moves offset by 4 +
// size: a 14-byte record takes it from 0 to 18. The walk stops at the first record that fails to
// read, which includes the end of file. A missing INBOX gives no records.
std::vector<std::string> inboxRecords(const std::string& path) {
    std::vector<std::string> out;
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return out;
    std::uint64_t offset = 0;
    for (;;) {
        Result<std::string> r = readRecordAt(f, path, offset);
        if (!r.ok()) break;
        offset += 4 + r->size();
        out.push_back(*r);
    }
    std::fclose(f);
    return out;
}

// The store holds a shared lock on the history while it lives, so tests keep it in an inner block
// or reset it before an import that needs the database. A failed openHistory is only an EXPECT, so
// the store is returned anyway.
std::unique_ptr<NewsStore> openStore(const TestTree& t) {
    auto store = std::make_unique<NewsStore>(t.quib());
    store->readActive();
    Status s = store->openHistory();
    EXPECT_TRUE(s.ok()) << s.message();
    return store;
}

TEST(NewsImport, ImportsAPacketInEveryEncoding) {
    TestTree t;
    // Active lines hold the group, the overview file name, the expire days and the maximum expire
    // days, as the expire tests below use them.
    testing::writeFile(t.quib() + "/active", "comp.lang.c comp.lang.c 30 60\n");
    const std::string a1 =
        testing::article("a1@x", "comp.lang.c", "Pointers", "", "Line\twith tab\n\xe9t\xe9\n");
    const std::string a2 = testing::article("a2@x", "comp.lang.c", "Re: Pointers", "References: <a1@x>\n");
    const std::string a3 = testing::article("a3@x", "comp.lang.c,alt.test", "Re: Pointers (was: Arrays)",
                                            "References: <a1@x>\n <a2@x>\n");
    const std::string b1 = testing::article("b1@x", "rec.music", "Binary news");
    const std::string c1 = testing::article("c1@x", "list.news", "Mailbox as news", "", "From the start\n");
    const std::string m1 = "From: Bob <bob@x>\nSubject: b mail\n\nhi\n";
    const std::string m2 = "From: Carl <carl@x>\nSubject: mailbox\nX-Status: R\n\nFrom here on\n";
    const std::string m3 = "From: Dora <dora@x>\nSubject: mmdf\n\nbody\n";
    // Each AREAS line names a message-file prefix, the area and a kind code. Each code is paired
    // here with the helper that frames its file: u with rnews, B and b with binary, mcn and m with
    // mbox, M with mmdf. No line names the .IDX file.
    std::string dir = t.packet("pkt",
                               "0000001\tcomp.lang.c\tu\n"
                               "0000002\trec.music\tB\tBinary news\n"
                               "0000003\tlist.news\tmcn\n"
                               "0000004\tEmail\tb\n"
                               "0000005\tEmail\tm\n"
                               "0000006\tEmail\tM\n",
                               {{"0000001.MSG", testing::rnews({a1, a2, a3})},
                                {"0000002.msg", testing::binary({b1})},
                                {"0000003.MSG", testing::mbox({c1})},
                                {"0000004.MSG", testing::binary({m1})},
                                {"0000005.MSG", testing::mbox({m2})},
                                {"0000006.MSG", testing::mmdf({m3})},
                                {"0000001.IDX", "index files are ignored"}});
    std::string report;
    // The report must count five articles (a1, a2, a3, b1, c1) and three mail messages (m1, m2,
    // m3).
    ASSERT_TRUE(t.run(t.settings(), {dir}, &report)) << report;
    EXPECT_NE(report.find("5 articles"), std::string::npos) << report;
    EXPECT_NE(report.find("3 mail messages"), std::string::npos) << report;

    auto storeOwner = openStore(t);
    NewsStore& store = *storeOwner;
    for (const auto& [id, text] : std::vector<std::pair<std::string, std::string>>{
             {"a1@x", a1}, {"a2@x", a2}, {"a3@x", a3}, {"b1@x", b1}, {"c1@x", c1}})
        EXPECT_EQ(storedArticle(store, id), text) << id;

    Overview c = readOverview(store, "comp.lang.c");
    ASSERT_EQ(c.records.size(), 3u);
    EXPECT_EQ(c.range.minArticleNum, 1u);
    EXPECT_EQ(c.range.maxArticleNum, 3u);
    // The overview shows subjects without "Re: " and without a trailing "(was: ...)", so all three
    // records show "Pointers".
    EXPECT_EQ(c.records[0].subject.view(), "Pointers");
    EXPECT_EQ(c.records[1].subject.view(), "Pointers");
    EXPECT_EQ(c.records[2].subject.view(), "Pointers");
    // The stored author keeps a trailing space; the table test below trims it before comparing.
    EXPECT_EQ(c.records[0].author.view(), "Ann Example ");
    EXPECT_EQ(c.records[2].messageId, "a3@x");
    // The References line of a3, folded over two lines, is joined into one space-separated list
    // without brackets.
    EXPECT_EQ(c.records[2].references, "a1@x a2@x");
    EXPECT_EQ(c.records[1].references, "a1@x");
    EXPECT_FALSE(c.records[0].references);
    // a3 was posted to comp.lang.c and alt.test, so it carries kCrossPosted even though it is
    // filed only in comp.lang.c.
    EXPECT_EQ(c.records[2].flags & kCrossPosted, kCrossPosted);
    EXPECT_EQ(c.records[1].flags & kCrossPosted, 0);
    EXPECT_EQ(unreadCount(store, "comp.lang.c"), 3u);
    EXPECT_FALSE(store.findActive("alt.test")) << "only the area's own group is added";
    // rec.music and list.news were not in the active file; their areas added them, rec.music with
    // 14 days of expire counted in seconds.
    EXPECT_EQ(readOverview(store, "rec.music").records.size(), 1u);
    ASSERT_TRUE(store.findActive("rec.music"));
    EXPECT_EQ(store.findActive("rec.music")->expireSeconds, 14u * 86400)
        << "added with the default expire days";
    EXPECT_EQ(readOverview(store, "list.news").records.size(), 1u);
    // c1 came in mbox framing, which quotes a body line starting "From "; the stored article has
    // it unquoted.
    EXPECT_EQ(storedArticle(store, "c1@x"), c1) << ">From unquoted";

    std::vector<std::string> mail = inboxRecords(t.inbox());
    ASSERT_EQ(mail.size(), 3u);
    // Each mail message gains "X-Status: N" at the end of its header, and m2's "X-Status: R" is
    // replaced rather than kept.
    EXPECT_EQ(mail[0], "From: Bob <bob@x>\nSubject: b mail\nX-Status: N\n\nhi\n");
    EXPECT_EQ(mail[1], "From: Carl <carl@x>\nSubject: mailbox\nX-Status: N\n\nFrom here on\n");
    EXPECT_EQ(mail[2], "From: Dora <dora@x>\nSubject: mmdf\nX-Status: N\n\nbody\n");
    // The finished database passes the consistency check.
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());
}

TEST(NewsImport, UnpacksZipPacketsWithTheTemplate) {
    TestTree t;
    const std::string a = testing::article("z1@x", "misc.test", "Zipped");
    std::string dir =
        t.packet("zipsrc", "N1\tmisc.test\tB\nM1\tmail\tb\n",
                 {{"N1.MSG", testing::binary({a})}, {"M1.MSG", testing::binary({"Subject: m\n\nx\n"})}});
    std::string zip = t.in("packet.zip");
    // Needs the zip command; only AREAS and the two message files go into the archive.
    ASSERT_EQ(std::system(("cd " + dir + " && zip -q " + zip + " AREAS N1.MSG M1.MSG").c_str()), 0);
    std::string report;
    ASSERT_TRUE(t.run(t.settings(), {zip}, &report)) << report;
    auto storeOwner = openStore(t);
    NewsStore& store = *storeOwner;
    EXPECT_EQ(storedArticle(store, "z1@x"), a);
    EXPECT_EQ(inboxRecords(t.inbox()).size(), 1u);
    // The unpacking work directory inside the database starts with ".import-"; none may be left
    // after the run.
    for (const auto& e : std::filesystem::directory_iterator(t.quib()))
        EXPECT_NE(e.path().filename().string().rfind(".import-", 0), 0u) << "work directory left behind";

    // Starts with the zip signature but holds no archive, so the file is taken for a zip and fails
    // to unpack.
    testing::writeFile(t.in("broken.zip"), std::string("PK\x03\x04", 4) + "not a zip at all");
    EXPECT_FALSE(t.run(t.settings(), {t.in("broken.zip")}, &report));
    EXPECT_NE(report.find("broken.zip: does not unpack"), std::string::npos) << report;
}

// An AREAS file as DOS and Windows tools leave it: lower-case names, a
// byte-order mark, CR LF line ends, a blank line, a line repeated and a
// Ctrl-Z at the end.  Everything is taken, the repeated file once.
TEST(NewsImport, TakesAnAreasFileAsDosAndWindowsToolsWriteIt) {
    TestTree t;
    const std::string a = testing::article("d1@x", "misc.test", "Dos news");
    const std::string m = "From: Bob <bob@x>\nSubject: dos mail\n\nhi\n";
    std::string dir = t.in("dos");
    testing::writeFile(
        dir + "/areas",
        "\xef\xbb\xbf"
        "0000001\tmisc.test\tu\r\n\r\n0000002\tEmail\tb\tMail\r\n0000002\tEmail\tb\tMail\r\n\x1a");
    // The message files also end in Ctrl-Z and have lower-case names like the AREAS file.
    testing::writeFile(dir + "/0000001.msg", testing::rnews({a}) + "\x1a");
    testing::writeFile(dir + "/0000002.msg", testing::binary({m}) + "\x1a");
    std::string report;
    ASSERT_TRUE(t.run(t.settings(), {dir}, &report)) << report;
    EXPECT_NE(report.find("AREAS line 4: 0000002.msg is read for line 3 already"), std::string::npos)
        << report;
    // One article and one mail message: the repeated entry is read once.
    EXPECT_NE(report.find("dos: 1 article, 1 mail message"), std::string::npos) << report;
    auto storeOwner = openStore(t);
    EXPECT_EQ(storedArticle(*storeOwner, "d1@x"), a);
    std::vector<std::string> mail = inboxRecords(t.inbox());
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_EQ(mail[0], "From: Bob <bob@x>\nSubject: dos mail\nX-Status: N\n\nhi\n");
}

// A packet zipped together with the directory it was made in is found
// there; an AREAS that is a link (to a device that never ends) is refused.
TEST(NewsImport, FindsAZippedPacketDirectoryAndRefusesALinkedAreasFile) {
    TestTree t;
    const std::string a = testing::article("s1@x", "misc.test", "In a directory");
    t.packet("src/soup", "N1\tmisc.test\tu\n", {{"N1.MSG", testing::rnews({a})}});
    std::string zip = t.in("subdir.zip");
    // The archive holds soup/AREAS and soup/N1.MSG inside a directory, not at its top.
    ASSERT_EQ(std::system(("cd " + t.in("src") + " && zip -q -r " + zip + " soup").c_str()), 0);
    std::string report;
    ASSERT_TRUE(t.run(t.settings(), {zip}, &report)) << report;
    auto storeOwner = openStore(t);
    EXPECT_EQ(storedArticle(*storeOwner, "s1@x"), a);

    std::string linked = t.in("linked");
    std::filesystem::create_directories(linked);
    // A link to /dev/zero, which --symlinks keeps as a link; reading through it after unpacking
    // would never reach an end.
    std::filesystem::create_symlink("/dev/zero", linked + "/AREAS");
    std::string linkedZip = t.in("linked.zip");
    ASSERT_EQ(std::system(("cd " + linked + " && zip -q --symlinks " + linkedZip + " AREAS").c_str()), 0);
    EXPECT_FALSE(t.run(t.settings(), {linkedZip}, &report));
    EXPECT_NE(report.find("linked.zip: AREAS: not a regular file"), std::string::npos) << report;
}

// Old software writes a Message-ID without its brackets; the reader
// takes it as the ID, and so the article keeps it.
TEST(NewsImport, KeepsAMessageIdWrittenWithoutBrackets) {
    TestTree t;
    std::string a =
        "From: Old <old@x>\nNewsgroups: misc.test\nSubject: Bare\nMessage-ID: bare.1@old.host\n\nb\n";
    std::string r =
        "From: New <new@x>\nNewsgroups: misc.test\nSubject: Re: Bare\nMessage-ID: <r1@x>\n"
        "References: <bare.1@old.host>\n\nb\n";
    std::string dir = t.packet("bare", "1\tmisc.test\tu\n", {{"1.MSG", testing::rnews({a, r})}});
    std::string report;
    ASSERT_TRUE(t.run(t.settings(), {dir}, &report)) << report;
    auto storeOwner = openStore(t);
    // The bare text is itself the history key, and the reply's bracketed reference matches it.
    EXPECT_EQ(storedArticle(*storeOwner, "bare.1@old.host"), a);
    Overview o = readOverview(*storeOwner, "misc.test");
    ASSERT_EQ(o.records.size(), 2u);
    EXPECT_EQ(o.records[0].messageId, "bare.1@old.host");
    EXPECT_EQ(o.records[1].references, "bare.1@old.host") << "the reply threads under it";
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());
}

TEST(NewsImport, SkipsDuplicatesAndFilesCrossPostsOnlyInKnownGroups) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "comp.a comp.a 14\ncomp.b comp.b 14\n");
    std::string batch = t.in("batch");
    // x1@x reaches two known groups and one unknown one, x2@x only the unknown one, and the third
    // article has no Message-ID.
    testing::writeFile(batch, testing::rnews({testing::article("x1@x", "comp.a,comp.b,alt.unknown", "Cross"),
                                              testing::article("x2@x", "alt.unknown", "Lost"),
                                              testing::article("", "comp.a", "No id")}));
    std::string report;
    ASSERT_TRUE(t.run(t.settings(), {batch}, &report));
    // Two articles are filed; x2@x is counted as in no known group.
    EXPECT_NE(report.find("2 articles, 1 article in no known group"), std::string::npos) << report;
    // The same batch again: the two filed articles are now found in the history.
    ASSERT_TRUE(t.run(t.settings(), {batch}, &report));
    EXPECT_NE(report.find("2 duplicates skipped"), std::string::npos) << report;

    {
        auto storeOwner = openStore(t);
        NewsStore& store = *storeOwner;
        Overview a = readOverview(store, "comp.a"), b = readOverview(store, "comp.b");
        ASSERT_EQ(a.records.size(), 2u);
        ASSERT_EQ(b.records.size(), 1u);
        EXPECT_EQ(b.records[0].messageId, "x1@x");
        // x1@x is filed in comp.b as well and is marked cross-posted there.
        EXPECT_EQ(b.records[0].flags & kCrossPosted, kCrossPosted);
        EXPECT_FALSE(store.findActive("alt.unknown"));
        // The article without a Message-ID got one, in the stored header too.
        ASSERT_TRUE(a.records[1].messageId);
        const std::string id(*a.records[1].messageId);
        std::string stored = storedArticle(store, id);
        EXPECT_NE(stored.find("Message-ID: <" + id + ">\n\n"), std::string::npos) << stored;
        // An article in no known group leaves nothing in the history.
        EXPECT_FALSE(store.lookup("x2@x").value());
    }
    ImportSettings s = t.settings();
    // With addNewGroups set, alt.unknown is created but the name with a slash is not.
    s.addNewGroups = true;
    testing::writeFile(t.in("more"),
                       testing::rnews({testing::article("x3@x", "alt.unknown,bad/name", "Now")}));
    ASSERT_TRUE(t.run(s, {t.in("more")}));
    auto againOwner = openStore(t);
    NewsStore& again = *againOwner;
    EXPECT_EQ(readOverview(again, "alt.unknown").records.size(), 1u);
    EXPECT_FALSE(again.findActive("bad/name"));
}

// A group that left the active file and comes back gets a new overview
// file; its numbers go on after the old file's, so that the newsrc's read
// ranges for the old articles do not hide the new ones.
TEST(NewsImport, AGroupAddedAgainNumbersOnAfterItsOldOverviewFile) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\n");
    testing::writeFile(t.in("old"), testing::rnews({testing::article("r1@x", "g", "one"),
                                                    testing::article("r2@x", "g", "two"),
                                                    testing::article("r3@x", "g", "three")}));
    ASSERT_TRUE(t.run(t.settings(), {t.in("old")}));
    // The group is gone from the active file; another group's file that
    // merely looks like one of its names stays out of it.
    testing::writeFile(t.quib() + "/active", "g.7 g.7 14\n");
    // An overview file for g.7 whose name looks like one the returning g could take; g must
    // neither use it nor count it when numbering.
    testing::writeFile(t.quib() + "/overview/g.7", std::string("\x01\0\0\0\xff\xff\0\0", 8));
    // g comes back through a packet area, which adds it with a new overview file.
    std::string dir = t.packet("again", "A\tg\tu\n",
                               {{"A.MSG", testing::rnews({testing::article("r4@x", "g", "four"),
                                                          testing::article("r5@x", "g", "five")})}});
    std::string report;
    ASSERT_TRUE(t.run(t.settings(), {dir}, &report)) << report;

    {
        auto storeOwner = openStore(t);
        NewsStore& store = *storeOwner;
        ActiveGroup* g = store.findActive("g");
        ASSERT_TRUE(g);
        EXPECT_NE(g->overviewFile, "g") << "the old file is left alone";
        Overview o = readOverview(store, "g");
        ASSERT_EQ(o.records.size(), 2u);
        // The numbers 4 and 5 follow the old file's 1-3.
        EXPECT_EQ(o.records[0].number, 4u);
        EXPECT_EQ(o.range.minArticleNum, 4u);
        EXPECT_EQ(o.range.maxArticleNum, 5u);
        nrcgroup read(g, store.overviewPath(*g), nullptr);
        read.markRange(1, 3);  // "g: 1-3", kept in the newsrc while the group was away
        // With 1-3 marked read, both new articles still count as unread: 2.
        EXPECT_EQ(read.countUnread(), 2u);
    }
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());

    // Also when the active line was written but a crash came before the
    // new file was: a group whose file holds no record yet numbers on.
    testing::writeFile(t.quib() + "/active", "g.7 g.7 14\nh h.2 14\n");
    testing::writeFile(t.quib() + "/overview/h", testing::readFile(t.quib() + "/overview/g"));
    testing::writeFile(t.in("h"), testing::rnews({testing::article("h1@x", "h", "h one")}));
    ASSERT_TRUE(t.run(t.settings(), {t.in("h")}, &report)) << report;
    auto againOwner = openStore(t);
    Overview h = readOverview(*againOwner, "h");
    ASSERT_EQ(h.records.size(), 1u);
    EXPECT_EQ(h.records[0].number, 4u);
}

// One active line with an overview file name we may not use costs that
// group only: it is reported once, and everything else is imported.
TEST(NewsImport, SkipsAGroupWithAnUnusableOverviewFileName) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "good good 14\nbad ../bad 14\n");
    // u1@x is only in the unusable group, u2@x also reaches good, and u3@x is only in good: two
    // articles filed and one in no known group.
    testing::writeFile(t.in("b"), testing::rnews({testing::article("u1@x", "bad", "Only there"),
                                                  testing::article("u2@x", "bad,good", "Both"),
                                                  testing::article("u3@x", "good", "Good")}));
    ImportSettings s = t.settings();
    s.deleteAfter = true;
    std::string report;
    // run returns false because a problem was reported, even though the rest was imported.
    EXPECT_FALSE(t.run(s, {t.in("b")}, &report)) << "a problem was reported";
    const std::string skipped = "group bad: unusable overview file name \"../bad\"";
    ASSERT_NE(report.find(skipped), std::string::npos) << report;
    // Searching again past the first match finds nothing, so the group's problem is reported once.
    EXPECT_EQ(report.find(skipped, report.find(skipped) + 1), std::string::npos) << "once: " << report;
    EXPECT_NE(report.find(": 2 articles, 1 article in no known group"), std::string::npos) << report;
    EXPECT_TRUE(std::filesystem::exists(t.in("b"))) << "kept: not all of it was filed";
    // A later input of the same run is not named again, but kept all the
    // same when an article of it missed the group.
    testing::writeFile(t.in("c"), testing::rnews({testing::article("u4@x", "good,bad", "Again")}));
    testing::writeFile(t.in("d"), testing::rnews({testing::article("u5@x", "good", "Fine")}));
    // b is run again and its articles are now duplicates. c's article misses bad, so c is kept; d
    // is filed whole and deleted.
    EXPECT_FALSE(t.run(s, {t.in("b"), t.in("c"), t.in("d")}, &report));
    EXPECT_EQ(report.find(skipped, report.find(skipped) + 1), std::string::npos) << "once: " << report;
    EXPECT_TRUE(std::filesystem::exists(t.in("c"))) << report;
    EXPECT_FALSE(std::filesystem::exists(t.in("d"))) << report;
    auto storeOwner = openStore(t);
    Overview good = readOverview(*storeOwner, "good");
    // good holds u2, u3, u4 and u5, in that order.
    ASSERT_EQ(good.records.size(), 4u);
    EXPECT_EQ(good.records[1].messageId, "u3@x");
    // overview/../bad would be quib/bad, which must not have been created.
    EXPECT_FALSE(std::filesystem::exists(t.quib() + "/bad"));
}

// A batch larger than what the import buffers per write and maps at a
// time: articles taken as they are, articles whose CR LF ends are changed,
// and articles given a Message-ID, interleaved, all stored byte for byte
// and at the offsets the history names.
TEST(NewsImport, StoresLargeMixedBatchesByteForByte) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "misc.big misc.big 30\n");
    std::vector<std::string> input, stored;
    // 3000 articles with bodies of 100 to 116 lines. n % 97 == 5 drops the Message-ID (31
    // articles: 5, 102, ..., 2915) and n % 3 == 1 turns line ends into CR LF. Both can meet, as at
    // n = 199.
    for (int n = 0; n < 3000; ++n) {
        std::string body;
        for (int line = 0; line < 100 + n % 17; ++line)
            body += "line " + std::to_string(line) + " of " + std::to_string(n) + "\n";
        std::string a = testing::article(n % 97 == 5 ? "" : std::to_string(n) + "@big", "misc.big",
                                         "Article " + std::to_string(n), "", body);
        // stored keeps the LF form, which is what must come back byte for byte.
        stored.push_back(a);
        if (n % 3 == 1) {
            std::string crlf;
            for (char c : a) crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
            a = crlf;
        }
        input.push_back(a);
    }
    testing::writeFile(t.in("big"), testing::rnews(input));
    std::string report;
    ASSERT_TRUE(t.run(t.settings(), {t.in("big")}, &report)) << report;
    EXPECT_NE(report.find("3000 articles"), std::string::npos) << report;

    auto storeOwner = openStore(t);
    NewsStore& store = *storeOwner;
    Overview o = readOverview(store, "misc.big");
    ASSERT_EQ(o.records.size(), 3000u);
    // Records follow the input order, so record n is compared with article n.
    for (std::size_t n = 0; n < o.records.size(); ++n) {
        ASSERT_TRUE(o.records[n].messageId) << n;
        std::string id(*o.records[n].messageId);
        std::string want = stored[n];
        if (n % 97 == 5) {
            // The generated Message-ID goes at the end of the header.
            want.insert(want.find("\n\n") + 1, "Message-ID: <" + id + ">\n");
        }
        ASSERT_EQ(storedArticle(store, id), want) << n;
    }
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());
}

// Three imports into one overview file, each repeating subjects and
// authors of the ones before and bringing new ones: a subject or author
// table not read back from the file shows as a wrong text.
TEST(NewsImport, AppendsToExistingOverviewFilesKeepingTheirTables) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\n");
    struct Post {
        // shownSubject is the subject as the overview shows it, without "Re: ".
        const char *id, *author, *subject, *shownSubject;
    };
    const std::vector<std::vector<Post>> runs = {
        {{"p1@x", "Ann", "Same", "Same"}, {"p2@x", "Bob", "Other", "Other"}},
        {{"p3@x", "Carl", "Re: Same", "Same"},
         {"p4@x", "Carl", "New", "New"},
         {"p5@x", "Bob", "Other", "Other"}},
        {{"p6@x", "Dora", "Newer", "Newer"},
         {"p7@x", "Ann", "New", "New"},
         {"p8@x", "Dora", "Re: Newer", "Newer"}},
    };
    std::vector<Post> all;
    // Each run is a separate import into the same overview file.
    for (std::size_t r = 0; r < runs.size(); ++r) {
        std::vector<std::string> batch;
        for (const Post& p : runs[r]) {
            batch.push_back(std::string("From: ") + p.author + " <" + p.id + ">\nNewsgroups: g\nSubject: " +
                            p.subject + "\nMessage-ID: <" + p.id + ">\n\nb\n");
            all.push_back(p);
        }
        testing::writeFile(t.in(std::to_string(r)), testing::rnews(batch));
        ASSERT_TRUE(t.run(t.settings(), {t.in(std::to_string(r))}));
    }
    auto storeOwner = openStore(t);
    Overview o = readOverview(*storeOwner, "g");
    ASSERT_EQ(o.records.size(), all.size());
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::string author(o.records[i].author.view());
        while (!author.empty() && author.back() == ' ') author.pop_back();
        // Numbers run 1 to 8 across the three imports without a gap.
        EXPECT_EQ(o.records[i].number, i + 1);
        EXPECT_EQ(o.records[i].subject.view(), all[i].shownSubject) << all[i].id;
        EXPECT_EQ(author, all[i].author) << all[i].id;
    }
    EXPECT_EQ(o.range.maxArticleNum, all.size());
    // A repeat is written as an index into the earlier runs' table.
    std::string bytes = testing::readFile(t.quib() + "/overview/g");
    // p3's "Same" is written after p2@x in the file, so finding no " Same\n" text there shows it
    // went in as a table index.
    EXPECT_EQ(bytes.find(" Same\n", bytes.find("p2@x")), std::string::npos);
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());
}

TEST(NewsImport, ReportsDamageAndKeepsWhatWasWholeBeforeIt) {
    TestTree t;
    const std::string good = testing::article("d1@x", "g", "Whole");
    // A whole record for good, then a length word whose record runs past the end with only "short"
    // behind it.
    std::string bad = testing::binary({good}) + std::string("\x00\x00\x10\x00", 4) + "short";
    // Area B has no B.MSG; area C is mail and undamaged.
    std::string dir = t.packet("dmg", "A\tg\tB\nB\tg\tu\nC\tmail\tb\n",
                               {{"A.MSG", bad}, {"C.MSG", testing::binary({"Subject: ok\n\nfine\n"})}});
    ImportSettings s = t.settings();
    s.deleteAfter = true;
    std::string report;
    EXPECT_FALSE(t.run(s, {dir}, &report));
    // The damaged record starts after the first one's 4-byte length word and text, at 4 +
    // good.size().
    EXPECT_NE(report.find("A.MSG: offset " + std::to_string(4 + good.size()) +
                          ": message of 4096 bytes runs past the end of the file"),
              std::string::npos)
        << report;
    EXPECT_NE(report.find("AREAS line 2: no message file B.MSG"), std::string::npos) << report;
    // With deleteAfter set, the damaged A.MSG is still kept.
    EXPECT_NE(report.find("kept"), std::string::npos) << report;
    EXPECT_TRUE(std::filesystem::exists(dir + "/A.MSG"));
    auto storeOwner = openStore(t);
    NewsStore& store = *storeOwner;
    // The record before the damage is imported.
    EXPECT_EQ(storedArticle(store, "d1@x"), good);
    EXPECT_EQ(inboxRecords(t.inbox()).size(), 1u);
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());
}

// An INBOX whose length word is damaged in the middle is neither cut nor
// appended to; the mail stays in its input for a later import.
TEST(NewsImport, LeavesAnInboxWithADamagedRecordAndItsInputAlone) {
    TestTree t;
    // first is 14 bytes long, so after its 4-byte length word the damaged word le9000 starts at
    // offset 18, the offset the report names.
    const std::string le9000("\x28\x23\0\0", 4), first = "Subject: a\n\nx\n", later = "Subject: c\n\nz\n";
    // The INBOX holds first, then a length word that does not fit the text after it, then a whole
    // record of later.
    const std::string inbox = std::string("\x0e\0\0\0", 4) + first + le9000 + "Subject: b\n\n" +
                              std::string("\x0e\0\0\0", 4) + later;
    testing::writeFile(t.inbox(), inbox);
    std::string box = t.in("mbox");
    testing::writeFile(box, testing::mbox({"Subject: new\n\nn\n"}));
    ImportSettings s = t.settings();
    s.deleteAfter = true;
    std::string report;
    EXPECT_FALSE(t.run(s, {box}, &report));
    EXPECT_NE(report.find(t.inbox() + ": offset 18: "), std::string::npos) << report;
    // The damaged INBOX stops the whole import: the mailbox input is kept and the INBOX stays byte
    // for byte as it was.
    EXPECT_NE(report.find("nothing imported"), std::string::npos) << report;
    EXPECT_EQ(testing::readFile(t.inbox()), inbox);
    EXPECT_TRUE(std::filesystem::exists(box));
}

TEST(NewsImport, DeletesInputsOnlyWhenAskedAndAllWasImported) {
    TestTree t;
    std::string box = t.in("mbox");
    testing::writeFile(box, testing::mbox({"Subject: one\n\nx\n"}));
    ASSERT_TRUE(t.run(t.settings(), {box}));
    EXPECT_TRUE(std::filesystem::exists(box)) << "kept by default";
    ImportSettings s = t.settings();
    s.deleteAfter = true;
    // The second import adds the same message again, since mail is not checked for duplicates
    // here, leaving two INBOX records.
    ASSERT_TRUE(t.run(s, {box}));
    EXPECT_FALSE(std::filesystem::exists(box));
    EXPECT_EQ(inboxRecords(t.inbox()).size(), 2u);
}

// An article that went into no group was not imported: --delete-after
// keeps its input for a later import with --new-groups, which then finds
// the rest as duplicates (imported already) and removes it.
TEST(NewsImport, DeleteAfterKeepsAnInputWithArticlesInNoKnownGroup) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\n");
    std::string batch = t.in("batch");
    testing::writeFile(batch, testing::rnews({testing::article("n1@x", "g", "Known"),
                                              testing::article("n2@x", "alt.later", "Not yet")}));
    ImportSettings s = t.settings();
    s.deleteAfter = true;
    std::string report;
    // quiet drops the "1 article, " count but still reports the unstored article and that the
    // input was kept.
    for (bool quiet : {false, true}) {
        s.quiet = quiet;
        ASSERT_TRUE(t.run(s, {batch}, &report)) << report;
        EXPECT_TRUE(std::filesystem::exists(batch)) << "the article for alt.later is lost";
        EXPECT_NE(report.find(batch + ": " + (quiet ? "" : "1 article, ") +
                              "1 article in no known group, not stored; kept"),
                  std::string::npos)
            << report;
    }
    s.quiet = false;
    s.addNewGroups = true;
    // alt.later is added now: n2@x is filed, n1@x is a duplicate, and the input, fully accounted
    // for, is deleted.
    ASSERT_TRUE(t.run(s, {batch}, &report)) << report;
    EXPECT_NE(report.find("1 article, 1 duplicate skipped"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(batch));
    auto storeOwner = openStore(t);
    EXPECT_EQ(readOverview(*storeOwner, "alt.later").records.size(), 1u);
}

// A mailbox that grows while it is imported (mail delivered meanwhile) is
// kept: removing it would lose what came after it was read.  The import is
// held at the spool lock, after the mail area has been read, while a
// message is appended to it.
TEST(NewsImport, DeleteAfterKeepsAnInputThatChangedWhileItWasImported) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\n");
    std::string dir = t.packet("p", "A\tEmail\tb\nB\tg\tu\n",
                               {{"A.MSG", testing::binary({"Subject: first\n\nx\n"})},
                                {"B.MSG", testing::rnews({testing::article("d1@x", "g", "News")})}});
    ImportSettings s = t.settings();
    s.deleteAfter = true;
    // A long wait, so the import blocks on the held spool lock instead of giving up.
    s.wait = LockWait{60000};
    // The spool file for the import's day; holding LOCK_EX on it stops the import before it writes
    // news.
    const std::string spool = spoolPath(t.quib() + "/news", std::uint32_t(s.now));
    int held = ::open(spool.c_str(), O_RDWR | O_CREAT, 0644);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX), 0);
    bool ok = false;
    std::string report;
    // The import runs on a thread of this process, so its mappings show in /proc/self/maps.
    std::thread import([&] { ok = t.run(s, {dir}, &report); });
    // The news area is mapped once the mail area has been read whole.
    auto newsAreaMapped = [&] {
        return testing::readFile("/proc/self/maps").find(dir + "/B.MSG") != std::string::npos;
    };
    // Polls up to 20000 times at 1 ms for the mapping of B.MSG, the sign that A.MSG has already
    // been read.
    for (int i = 0; i < 20000 && !newsAreaMapped(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(newsAreaMapped());
    const std::string late = testing::binary({"Subject: delivered late\n\ny\n"});
    // Appended while the import waits, after A.MSG was read.
    std::ofstream(dir + "/A.MSG", std::ios::binary | std::ios::app) << late;
    ::close(held);
    import.join();
    EXPECT_TRUE(ok) << report;
    // Only the message read before the append reaches the INBOX.
    EXPECT_EQ(inboxRecords(t.inbox()).size(), 1u);
    ASSERT_TRUE(std::filesystem::exists(dir + "/A.MSG")) << "the late message is lost: " << report;
    EXPECT_NE(testing::readFile(dir + "/A.MSG").find("delivered late"), std::string::npos);
    EXPECT_NE(report.find("A.MSG: changed while it was imported; kept"), std::string::npos) << report;
    EXPECT_FALSE(std::filesystem::exists(dir + "/B.MSG")) << "what did not change goes";
}

TEST(NewsImport, ForcedKindDecidesWhereAPlainFileGoes) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\n");
    std::string box = t.in("mbox");
    // An mbox holding a news article; with the kind forced to news, it is filed in g and no INBOX
    // is created.
    testing::writeFile(box, testing::mbox({testing::article("f1@x", "g", "As news")}));
    ImportSettings s = t.settings();
    s.forcedKind = MessageKind::News;
    ASSERT_TRUE(t.run(s, {box}));
    auto storeOwner = openStore(t);
    NewsStore& store = *storeOwner;
    EXPECT_EQ(readOverview(store, "g").records.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(t.inbox()));
    testing::writeFile(t.in("plain"), "Subject: not framed\n\nbody\n");
    std::string report;
    // Without a forced kind, unframed text is refused.
    EXPECT_FALSE(t.run(t.settings(), {t.in("plain")}, &report));
    EXPECT_NE(report.find("not a SOUP packet, mailbox or news batch"), std::string::npos);

    // --mail takes a news batch into the INBOX.
    s.forcedKind = MessageKind::Mail;
    // This run succeeds while store still holds its shared lock on the history, so an import
    // forced to mail does not stop for that lock.
    const std::string asMail = testing::article("f2@x", "g", "As mail");
    testing::writeFile(t.in("batch"), testing::rnews({asMail}));
    ASSERT_TRUE(t.run(s, {t.in("batch")}, &report)) << report;
    std::vector<std::string> mail = inboxRecords(t.inbox());
    ASSERT_EQ(mail.size(), 1u);
    EXPECT_NE(mail[0].find("Subject: As mail\n"), std::string::npos) << mail[0];
    // f2@x is not in the history, and g still holds one record.
    EXPECT_FALSE(store.lookup("f2@x").value());
    EXPECT_EQ(readOverview(store, "g").records.size(), 1u);
}

TEST(NewsImport, StopsHavingChangedNothingWhileTheReaderHoldsTheDatabase) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\n");
    // Creates the database with no inputs.
    ASSERT_TRUE(t.run(t.settings(), {}));  // nothing to do
    {
        auto reader = openStore(t);  // a shared lock on the history, as quib holds it
        std::string dir = t.packet("p", "A\tg\tu\nB\tmail\tb\n",
                                   {{"A.MSG", testing::rnews({testing::article("l1@x", "g", "Locked")})},
                                    {"B.MSG", testing::binary({"Subject: m\n\nx\n"})}});
        std::string report;
        // The packet also holds mail, yet nothing at all is imported: no INBOX and no spool file.
        EXPECT_FALSE(t.run(t.settings(), {dir}, &report));
        EXPECT_NE(report.find("in use by another program"), std::string::npos) << report;
        EXPECT_NE(report.find("nothing imported"), std::string::npos) << report;
        EXPECT_FALSE(std::filesystem::exists(t.inbox()));
        EXPECT_TRUE(std::filesystem::is_empty(t.quib() + "/news"));
    }
}

// The reader letting go of the database within the wait: the import
// goes on.  The INBOX held instead: the news of the same packet is not
// imported either.
TEST(NewsImport, WaitsForTheReaderAndStopsWhenTheInboxIsHeld) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\n");
    ASSERT_TRUE(t.run(t.settings(), {}));
    std::string dir = t.packet("p", "A\tg\tu\nB\tmail\tb\n",
                               {{"A.MSG", testing::rnews({testing::article("w1@x", "g", "Waited")})},
                                {"B.MSG", testing::binary({"Subject: m\n\nx\n"})}});
    ImportSettings s = t.settings();
    // Waits long enough for letGo, which releases the reader after 300 ms.
    s.wait = LockWait{20000};
    {
        auto reader = openStore(t);
        std::thread letGo([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            // Destroying the store releases its shared lock, so the waiting import goes on.
            reader.reset();
        });
        std::string report;
        EXPECT_TRUE(t.run(s, {dir}, &report)) << report;
        letGo.join();
    }
    {
        auto store = openStore(t);
        EXPECT_EQ(readOverview(*store, "g").records.size(), 1u);
    }
    EXPECT_EQ(inboxRecords(t.inbox()).size(), 1u);

    const auto before = testing::readFile(t.inbox());
    std::string again = t.packet("q", "A\tg\tu\nB\tmail\tb\n",
                                 {{"A.MSG", testing::rnews({testing::article("w2@x", "g", "Held")})},
                                  {"B.MSG", testing::binary({"Subject: n\n\ny\n"})}});
    // A shared flock on the INBOX, held during a run with the default settings.
    int held = ::open(t.inbox().c_str(), O_RDONLY);
    ASSERT_EQ(::flock(held, LOCK_SH), 0);
    std::string report;
    EXPECT_FALSE(t.run(t.settings(), {again}, &report));
    ::close(held);
    EXPECT_NE(report.find("in use by another program"), std::string::npos) << report;
    EXPECT_NE(report.find("nothing imported"), std::string::npos) << report;
    EXPECT_EQ(testing::readFile(t.inbox()), before);
    auto store = openStore(t);
    EXPECT_EQ(readOverview(*store, "g").records.size(), 1u);
    // The held INBOX also kept the news of the same packet out.
    EXPECT_FALSE(store->lookup("w2@x").value());
}

TEST(NewsImport, NeverWritesOutsideTheDatabaseWhateverTheNames) {
    TestTree t;
    const std::string a = testing::article("s1@x", "../../escape", "Evil");
    // The AREAS prefix with ".." names a message file outside the packet, the area name with ".."
    // is refused as a group, and B files the same article in ok.group.
    std::string dir = t.packet("evil",
                               "../../x\tg\tu\n"
                               "A\t../../escape\tu\n"
                               "B\tok.group\tu\n",
                               {{"A.MSG", testing::rnews({a})}, {"B.MSG", testing::rnews({a})}});
    std::string report;
    EXPECT_FALSE(t.run(t.settings(), {dir}, &report));
    EXPECT_NE(report.find("no message file ../../x.MSG"), std::string::npos) << report;
    EXPECT_NE(report.find("is not a usable newsgroup name"), std::string::npos) << report;
    auto storeOwner = openStore(t);
    NewsStore& store = *storeOwner;
    // The article's Newsgroups header names ../../escape, yet it is filed in its area's group,
    // ok.group.
    EXPECT_EQ(readOverview(store, "ok.group").records.size(), 1u);
    EXPECT_FALSE(std::filesystem::exists(t.quib() + "/../escape"));
    // No path anywhere under the database contains "..".
    for (const auto& e : std::filesystem::recursive_directory_iterator(t.quib()))
        EXPECT_EQ(e.path().string().find(".."), std::string::npos) << e.path();
}

TEST(NewsImport, ExpiresOldArticlesHistoryAndSpoolFiles) {
    TestTree t;
    // short keeps 10 days and long 40; keep has 0 expire days, which the first expire treats as
    // keeping all history.
    testing::writeFile(t.quib() + "/active", "short short 10 0\nlong long 40 0\nkeep keep 0 0\n");
    // day0 is 1700000000 rounded down to a multiple of 86400, the start of its day number.
    const std::time_t day0 = 1700000000 - 1700000000 % 86400;
    testing::writeFile(t.in("old"), testing::rnews({testing::article("o1@x", "short", "old"),
                                                    testing::article("o2@x", "long", "old")}));
    testing::writeFile(t.in("new"), testing::rnews({testing::article("n1@x", "short", "new")}));
    // o1@x and o2@x arrive 10 s into day0; n1@x arrives 20 days later.
    ASSERT_TRUE(t.run(t.settings(day0 + 10), {t.in("old")}));
    ASSERT_TRUE(t.run(t.settings(day0 + 20 * 86400), {t.in("new")}));

    auto expireAt = [&](std::time_t now) {
        NewsOptions o;
        o.now = now;
        auto w = NewsWriter::open(t.quib(), o);
        EXPECT_TRUE(w.ok());
        auto r = (*w)->expire();
        EXPECT_TRUE(r.ok()) << r.status().message();
        return r.ok() ? *r : NewsWriter::ExpireReport{};
    };
    // With a group that keeps everything, nothing leaves the history.
    NewsWriter::ExpireReport r = expireAt(day0 + 20 * 86400);
    EXPECT_EQ(r.recordsDropped, 1u);
    EXPECT_EQ(r.historyRemoved, 0u);
    {
        auto storeOwner = openStore(t);
        NewsStore& store = *storeOwner;
        Overview s = readOverview(store, "short");
        ASSERT_EQ(s.records.size(), 1u);
        EXPECT_EQ(s.records[0].messageId, "n1@x");
        EXPECT_EQ(s.range.minArticleNum, 2u) << "minimum raised past the expired article";
        EXPECT_EQ(s.range.maxArticleNum, 2u);
        EXPECT_EQ(unreadCount(store, "short"), 1u);
        EXPECT_EQ(readOverview(store, "long").records.size(), 1u);
    }
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());

    testing::writeFile(t.quib() + "/active", "short short 10 0\nlong long 40 0\n");
    // At day 45, o2@x goes (45 days in a 40-day group) and so does n1@x (25 days in a 10-day
    // group).
    r = expireAt(day0 + 45 * 86400);
    EXPECT_EQ(r.recordsDropped, 2u);  // o2 after 45 days, n1 after 25
    // The history keeps what is younger than the longest expire (40 days).
    EXPECT_EQ(r.historyRemoved, 2u);
    // Only day0's spool file goes; n1@x's day-20 file stays, as its history entry does.
    EXPECT_EQ(r.spoolFilesRemoved, 1u);
    {
        auto storeOwner = openStore(t);
        NewsStore& store = *storeOwner;
        Overview s = readOverview(store, "short");
        EXPECT_TRUE(s.records.empty());
        EXPECT_EQ(unreadCount(store, "short"), 0u);
        EXPECT_FALSE(store.lookup("o1@x").value());
        EXPECT_TRUE(store.lookup("n1@x").value());
        // Spool files are named by day number, here day0 / 86400.
        EXPECT_FALSE(std::filesystem::exists(t.quib() + "/news/" + std::to_string(day0 / 86400)));
    }
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());

    // Numbers go on after the expired ones.
    testing::writeFile(t.in("later"), testing::rnews({testing::article("l1@x", "short", "later")}));
    // The next article in short gets number 3, after the expired 1 and 2, and the header minimum
    // follows it.
    ASSERT_TRUE(t.run(t.settings(day0 + 46 * 86400), {t.in("later")}));
    auto laterOwner = openStore(t);
    NewsStore& later = *laterOwner;
    Overview l = readOverview(later, "short");
    ASSERT_EQ(l.records.size(), 1u);
    EXPECT_EQ(l.records[0].number, 3u);
    EXPECT_EQ(l.range.minArticleNum, 3u);
}

// A group's maximum expire days keep its articles in the history (so that
// they are not imported again) after their overview records have gone.
TEST(NewsImport, ExpireKeepsHistoryForTheMaximumExpireDays) {
    TestTree t;
    // g has 10 expire days and 30 maximum expire days.
    testing::writeFile(t.quib() + "/active", "g g 10 30\n");
    const std::time_t day0 = 1700000000 - 1700000000 % 86400;
    testing::writeFile(t.in("b"), testing::rnews({testing::article("m1@x", "g", "kept a while")}));
    ASSERT_TRUE(t.run(t.settings(day0 + 10), {t.in("b")}));
    auto expireOn = [&](int day) {
        NewsOptions o;
        o.now = day0 + day * 86400;
        auto w = NewsWriter::open(t.quib(), o);
        EXPECT_TRUE(w.ok());
        auto r = (*w)->expire();
        EXPECT_TRUE(r.ok()) << r.status().message();
        return r.ok() ? *r : NewsWriter::ExpireReport{};
    };
    // At day 20 the record is past 10 days but within 30, so the history entry and the spool file
    // stay.
    NewsWriter::ExpireReport r = expireOn(20);
    EXPECT_EQ(r.recordsDropped, 1u);
    EXPECT_EQ(r.historyRemoved, 0u) << "within the maximum expire days";
    EXPECT_EQ(r.spoolFilesRemoved, 0u);
    std::string report;
    // The kept history entry catches the batch as a duplicate, though g's overview no longer holds
    // it.
    ASSERT_TRUE(t.run(t.settings(day0 + 20 * 86400), {t.in("b")}, &report)) << report;
    EXPECT_NE(report.find("1 duplicate skipped"), std::string::npos) << report;

    // Day 31 passes 30: the history entry and its spool file go, and no record is left to drop.
    r = expireOn(31);
    EXPECT_EQ(r.recordsDropped, 0u);
    EXPECT_EQ(r.historyRemoved, 1u);
    EXPECT_EQ(r.spoolFilesRemoved, 1u);
    {
        auto store = openStore(t);
        EXPECT_TRUE(readOverview(*store, "g").records.empty());
        EXPECT_FALSE(store->lookup("m1@x").value());
    }
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());
}

// A header longer than any read buffer (here a 300 KB field before the
// Message-ID) is still read to its Message-ID.
TEST(NewsCheck, FindsTheMessageIdBehindAHugeHeader) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\n");
    // With checkRecord's 64 KiB reads, the Message-ID after this field lies in the fifth chunk,
    // since 4 × 65536 = 262144 < 300000.
    const std::string huge = "X-Face: " + std::string(300000, 'f') + "\n";
    const std::string a = "From: a@x\nNewsgroups: g\nSubject: big\n" + huge + "Message-ID: <big@x>\n\nbody\n";
    testing::writeFile(t.in("b"), testing::rnews({a}));
    ASSERT_TRUE(t.run(t.settings(), {t.in("b")}));
    std::vector<std::string> problems = checkNewsDatabase(t.quib(), {});
    // problems.front() is evaluated only when the expectation fails.
    EXPECT_TRUE(problems.empty()) << problems.front();
}

TEST(NewsCheck, FindsWhatIsWrongWithADamagedDatabase) {
    TestTree t;
    testing::writeFile(t.quib() + "/active", "g g 14\nh h 14\n");
    testing::writeFile(
        t.in("b"), testing::rnews({testing::article("k1@x", "g", "one"), testing::article("k2@x", "g", "two"),
                                   testing::article("k3@x", "h", "three")}));
    ASSERT_TRUE(t.run(t.settings(), {t.in("b")}));
    EXPECT_TRUE(checkNewsDatabase(t.quib(), {}).empty());

    // The spool file of the import's day, named by its day number.
    std::string spool = t.quib() + "/news/" + std::to_string(1700000000 / 86400);
    std::string bytes = testing::readFile(spool);
    // Changes the first occurrence of k2@x in the spool, which the check then reports as a record
    // holding <K2@x>.
    bytes[bytes.find("k2@x")] = 'K';  // the record no longer holds its Message-ID
    testing::writeFile(spool, bytes);
    std::string ov = testing::readFile(t.quib() + "/overview/h");
    // Cutting 3 bytes tears h's only record.
    testing::writeFile(t.quib() + "/overview/h", ov.substr(0, ov.size() - 3));  // torn record
    std::string g = testing::readFile(t.quib() + "/overview/g");
    g[4] = 9;  // header maximum wrong
    testing::writeFile(t.quib() + "/overview/g", g);

    std::vector<std::string> problems = checkNewsDatabase(t.quib(), {});
    std::string all;
    for (const std::string& p : problems) all += p + "\n";
    EXPECT_NE(all.find("<k2@x>: " + spool + ": offset"), std::string::npos) << all;
    EXPECT_NE(all.find("record holds <K2@x>"), std::string::npos) << all;
    EXPECT_NE(all.find("overview/h: offset 8: last record cut short"), std::string::npos) << all;
    EXPECT_NE(all.find("overview/g: header says 1-9, records run 1-2"), std::string::npos) << all;
    // Exactly three problems are expected, so nothing else may be reported.
    EXPECT_EQ(problems.size(), 3u) << all;

    // The next import repairs the torn overview record and the header.
    testing::writeFile(t.in("c"), testing::rnews({testing::article("k4@x", "h", "four")}));
    // After importing k4@x, h holds only k4@x, and the torn k3@x record is not kept.
    ASSERT_TRUE(t.run(t.settings(), {t.in("c")}));
    auto storeOwner = openStore(t);
    NewsStore& store = *storeOwner;
    Overview h = readOverview(store, "h");
    ASSERT_EQ(h.records.size(), 1u);
    EXPECT_EQ(h.records[0].messageId, "k4@x");
}

// Every file under `dir` with its bytes.
std::map<std::string, std::string> snapshot(const std::string& dir) {
    std::map<std::string, std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (e.is_regular_file()) files[e.path().string()] = testing::readFile(e.path().string());
    return files;
}

// Each kind of damage --check looks for, one at a time: it is named in one
// line, and the check itself changes no file.
TEST(NewsCheck, NamesEachKindOfDamageAndChangesNothing) {
    const std::string day = std::to_string(1700000000 / 86400);
    // Opens the history exclusively, then stores value under id when one is given and otherwise
    // removes id, asserting it was there.
    auto removeFromHistory = [](const std::string& quib, const std::string& id, const std::string* value) {
        DbmFile h;
        ASSERT_TRUE(h.open(quib + "/history", DbmMode::ReadWrite, DbmLock::Exclusive).ok());
        if (value) {
            ASSERT_TRUE(h.store(Datum(id), Datum(*value)).ok());
        } else {
            ASSERT_TRUE(h.remove(Datum(id)).value());
        }
        ASSERT_TRUE(h.close().ok());
    };
    struct Case {
        const char* why;
        std::function<void(const std::string& quib)> damage;
        std::string line;  // what the first problem line holds
        // The number of problem lines the damage should give.
        std::size_t lines = 1;
    };
    const std::string shortValue = "xx";
    // A gone spool file gives three lines, one for each history entry pointing into it, from one
    // failed open. A cut spool gives a line for k3@x, the last record, alone.
    const Case cases[] = {
        {"spool file gone", [&](const std::string& q) { std::filesystem::remove(q + "/news/" + day); },
         "QUIB/history: <k1@x>: QUIB/news/" + day + ": missing", 3},
        {"spool file cut inside its last record",
         [&](const std::string& q) {
             // Removes 3 bytes from the end, inside the last record, which is k3@x's.
             std::string b = testing::readFile(q + "/news/" + day);
             testing::writeFile(q + "/news/" + day, b.substr(0, b.size() - 3));
         },
         "QUIB/history: <k3@x>: QUIB/news/" + day + ": offset"},
        {"overview record whose Message-ID left the history",
         [&](const std::string& q) { removeFromHistory(q, "k3@x", nullptr); },
         "QUIB/overview/h: 1 record(s) whose Message-ID is not in the history, first <k3@x>"},
        {"history value of the wrong size",
         [&](const std::string& q) { removeFromHistory(q, "k1@x", &shortValue); },
         "QUIB/history: <k1@x>: value is not 8 bytes"},
        {"overview file shorter than its header",
         [&](const std::string& q) { testing::writeFile(q + "/overview/h", "abc"); },
         "QUIB/overview/h: shorter than its header"},
        {"overview records out of order",
         [&](const std::string& q) {
             OverviewEncoder e;
             // Records 2 then 1 under an 8-byte header; two lines are expected, with the order
             // problem first.
             testing::writeFile(q + "/overview/g", std::string("\x01\0\0\0\x02\0\0\0", 8) +
                                                       e.encode(2, 0, "two", "Ann", "k2@x", "") +
                                                       e.encode(1, 0, "one", "Ann", "k1@x", ""));
         },
         "QUIB/overview/g: article 1 out of order", 2},
        {"history pages overwritten",
         [&](const std::string& q) {
             // Two blocks of 0xff bytes replace the history pages.
             testing::writeFile(q + "/history.pag", std::string(2 * kDbmBlockSize, '\xff'));
         },
         "QUIB/history.dir does not match QUIB/history.pag", 3},
    };
    for (const Case& c : cases) {
        TestTree t;
        testing::writeFile(t.quib() + "/active", "g g 14\nh h 14\n");
        testing::writeFile(t.in("b"), testing::rnews({testing::article("k1@x", "g", "one"),
                                                      testing::article("k2@x", "g", "two"),
                                                      testing::article("k3@x", "h", "three")}));
        ASSERT_TRUE(t.run(t.settings(), {t.in("b")}));
        // The healthy database checks clean first, so every line after the damage comes from it.
        ASSERT_TRUE(checkNewsDatabase(t.quib(), {}).empty()) << c.why;
        c.damage(t.quib());
        // The snapshot is taken after the damage, so any change found is the check's own.
        const auto before = snapshot(t.quib());
        std::vector<std::string> problems = checkNewsDatabase(t.quib(), {});
        EXPECT_EQ(snapshot(t.quib()), before) << c.why << ": --check changed a file";
        std::string all;
        for (const std::string& p : problems) all += p + "\n";
        ASSERT_EQ(problems.size(), c.lines) << c.why << ":\n" << all;
        std::string expected = c.line;
        // QUIB in the expected text stands for this tree's database directory.
        for (std::size_t at; (at = expected.find("QUIB")) != std::string::npos;)
            expected.replace(at, 4, t.quib());
        EXPECT_NE(problems[0].find(expected), std::string::npos) << c.why << ": " << problems[0];
    }
}

}  // namespace
}  // namespace quib
