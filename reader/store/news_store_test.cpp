/*
 * Tests the shared byte formats, NewsStore's active list, history and spool reads, and openReadart
 * and pruneReadart. Each test runs in its own TempDir. makeDb builds dbm databases from key/value
 * pairs, so the tests can plant histories with chosen values. The readart tests reopen files after
 * pruneReadart, because that function closes readart, and they use inodes to tell whether a file
 * was replaced by a rename.
 */
#include <sys/stat.h>

#include <filesystem>

#include <gtest/gtest.h>

#include "reader/store/store.h"
#include "reader/store/test_util.h"

namespace quib {
namespace {

using test::bytesOf;
using test::exists;
using test::TempDir;
using test::writeBytes;

// Returns 0 when stat fails, so a missing file reads as inode 0.
ino_t inodeOf(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A failed ASSERT here returns only from this helper; the calling test still records the failure
// and keeps running.
void makeDb(const std::string& base, const std::vector<std::pair<std::string, std::string>>& entries) {
    DbmFile db;
    ASSERT_TRUE(db.create(base, DbmLock::Exclusive).ok());
    for (const auto& [k, v] : entries) ASSERT_TRUE(db.store(k, v).ok());
    ASSERT_TRUE(db.close().ok());
}

TEST(SpoolPath, NamesTheFileByTheArrivalDay) {
    // 86400*9000+5 divides to day 9000; the second call shows that a trailing '/' is not doubled
    // and that 86399 still falls on day 0.
    EXPECT_EQ(spoolPath("/q/news", 86400u * 9000 + 5), "/q/news/9000");
    EXPECT_EQ(spoolPath("/q/news/", 86399), "/q/news/0");
    EXPECT_EQ(encodeHistoryValue({0x01020304, 86400u * 9000 + 5}),
              std::string("\4\3\2\1\x05\x3c\x59\x2e", 8));
    // Seven bytes, one short of kHistoryValueSize, so the decode gives nullopt.
    EXPECT_FALSE(decodeHistoryValue("1234567"));
}

// Every look-up by name finds the first group of a name; a repeat would be
// listed and saved as a group of its own.
TEST(NewsStore, ActiveListKeepsTheFirstGroupOfEachName) {
    TempDir dir;
    // The third line repeats comp.lang.c exactly and the fourth repeats it in another letter case;
    // both are dropped, and the first keeps its overview file c.0.
    writeBytes(dir.path("active"),
               "comp.lang.c c.0 7\nmisc.test m.0 7\ncomp.lang.c other.0 7\nCOMP.Lang.C third.0 7\n");
    NewsStore store(dir.path());
    store.readActive();
    std::string names;
    for (const auto& g : store.activeGroups()) names += g->name + "=" + g->overviewFile + " ";
    EXPECT_EQ(names, "comp.lang.c=c.0 misc.test=m.0 ");
}

TEST(NewsStore, CreatesAMissingHistoryAndOpensItAgain) {
    TempDir dir;
    NewsStore store(dir.path());
    ASSERT_TRUE(store.openHistory().ok());
    ASSERT_TRUE(store.closeHistory().ok());
    // The first open found no files and so created the history; the test expects its .pag to be
    // 2048 zero bytes.
    EXPECT_EQ(bytesOf(dir.path("history.pag")), std::string(2048, '\0'));
    // The files now exist, so this open takes the read-only path instead of creating.
    ASSERT_TRUE(store.openHistory().ok());
    EXPECT_TRUE(store.history().isReadOnly());
    auto miss = store.lookup("nobody@x");
    ASSERT_TRUE(miss.ok());
    EXPECT_FALSE(miss->has_value());
}

TEST(NewsStore, RefusesAnIncompatibleOrHalfMissingHistory) {
    TempDir dir;
    // The value "old" is 3 bytes, so openHistory's first-value check fails and closes the
    // database.
    makeDb(dir.path("history"), {{"m@x", "old"}});
    NewsStore store(dir.path());
    Status s = store.openHistory();
    EXPECT_EQ(s.code(), StatusCode::Invalid) << s.message();
    EXPECT_FALSE(store.history().isOpen());

    // With only the .pag left, opening reports NotFound; because the .pag exists, openHistory
    // returns that status instead of creating, which the unchanged bytes confirm.
    std::filesystem::remove(dir.path("history.dir"));
    const std::string pag = bytesOf(dir.path("history.pag"));
    s = store.openHistory();
    EXPECT_FALSE(s.ok());
    EXPECT_NE(s.code(), StatusCode::Invalid);
    EXPECT_EQ(bytesOf(dir.path("history.pag")), pag);  // not truncated by a create
}

TEST(NewsStore, LooksArticlesUpInTheSpool) {
    TempDir dir;
    std::filesystem::create_directories(dir.path("news"));
    const std::uint32_t arrival = 86400u * 9000 + 5;
    const std::string first = "Message-ID: <a@x>\n\nbody\n", second = "Message-ID: <b@x>\n\nsecond\n";
    // Layout: the first record at offset 0, the second after it, then a length word of 1000
    // followed by only the 4 bytes "torn".
    writeBytes(dir.path("news/9000"), encodeRecordLength(std::uint32_t(first.size())) + first +
                                          encodeRecordLength(std::uint32_t(second.size())) + second +
                                          encodeRecordLength(1000) + "torn");
    // The second record starts after the first one's 4-byte length word and its text.
    const auto secondAt = std::uint32_t(4 + first.size());
    makeDb(dir.path("history"),
           {{"a@x", encodeHistoryValue({0, arrival})},
            {"b@x", encodeHistoryValue({secondAt, arrival})},
            {"torn@x", encodeHistoryValue({secondAt + 4 + std::uint32_t(second.size()), arrival})},
            {"far@x", encodeHistoryValue({1u << 30, arrival})},
            {"gone@x", encodeHistoryValue({0, arrival + 86400})}});
    NewsStore store(dir.path());
    ASSERT_TRUE(store.openHistory().ok());

    auto where = store.lookup("b@x");
    ASSERT_TRUE(where.ok() && where->has_value());
    EXPECT_EQ((*where)->spoolFile, dir.path("news/9000"));
    EXPECT_EQ((*where)->offset, secondAt);
    auto text = store.readArticle(**where);
    ASSERT_TRUE(text.ok()) << text.status().message();
    EXPECT_EQ(*text, second);

    for (const char* id : {"torn@x", "far@x"}) {
        // Both ids are in the history, so the lookup holds a value and dereferencing it is
        // expected to succeed.
        auto bad = store.readArticle(**store.lookup(id));
        EXPECT_EQ(bad.status().code(), StatusCode::Corrupt) << id;
        // readRecordAt prefixes every corrupt message with the spool path and the offset.
        EXPECT_NE(bad.status().message().find("news/9000"), std::string::npos) << bad.status().message();
    }
    EXPECT_EQ(store.readArticle(**store.lookup("gone@x")).status().code(), StatusCode::NotFound);
}

TEST(PruneReadart, DropsExpiredArticlesAndSwapsTheFiles) {
    TempDir dir;
    // The history holds only kept@x, so expired@x in readart is the one entry to drop.
    makeDb(dir.path("history"), {{"kept@x", encodeHistoryValue({0, 1})}});
    makeDb(dir.path("readart"), {{"kept@x", std::string(1, '\0')}, {"expired@x", std::string(1, '\0')}});
    DbmFile history, readart;
    ASSERT_TRUE(history.open(dir.path("history"), DbmMode::ReadOnly, DbmLock::Shared).ok());
    ASSERT_TRUE(openReadart(readart, dir.path(), nullptr).ok());
    auto dropped = pruneReadart(readart, history, dir.path());
    ASSERT_TRUE(dropped.ok()) << dropped.status().message();
    EXPECT_EQ(*dropped, 1u);
    // pruneReadart closes readart on every path, so checking its contents needs a new open.
    EXPECT_FALSE(readart.isOpen());
    // Both readtmp files were renamed over readart, so none are left.
    EXPECT_FALSE(exists(dir.path("readtmp.pag")));
    EXPECT_FALSE(exists(dir.path("readtmp.dir")));
    ASSERT_TRUE(readart.open(dir.path("readart"), DbmMode::ReadOnly, DbmLock::Shared).ok());
    EXPECT_TRUE(readart.fetch("kept@x")->has_value());
    EXPECT_FALSE(readart.fetch("expired@x")->has_value());
}

TEST(PruneReadart, LeavesReadartAloneWhenNothingIsDropped) {
    TempDir dir;
    makeDb(dir.path("history"), {{"kept@x", encodeHistoryValue({0, 1})}});
    makeDb(dir.path("readart"), {{"kept@x", std::string(1, '\0')}});
    // The inode is recorded before pruning; if it is the same afterwards, readart was not
    // replaced, since nothing dropped means the readtmp files are unlinked instead.
    const ino_t pag = inodeOf(dir.path("readart.pag"));
    DbmFile history, readart;
    ASSERT_TRUE(history.open(dir.path("history"), DbmMode::ReadOnly, DbmLock::Shared).ok());
    ASSERT_TRUE(openReadart(readart, dir.path(), nullptr).ok());
    auto dropped = pruneReadart(readart, history, dir.path());
    ASSERT_TRUE(dropped.ok());
    EXPECT_EQ(*dropped, 0u);
    EXPECT_EQ(inodeOf(dir.path("readart.pag")), pag);
    EXPECT_FALSE(exists(dir.path("readtmp.pag")));
    EXPECT_FALSE(exists(dir.path("readtmp.dir")));
}

// An empty history was just created because the news database was missing
// (a $QUIB not mounted, say): it tells nothing about what has expired.
TEST(PruneReadart, AnEmptyHistoryDropsNothing) {
    TempDir dir;
    makeDb(dir.path("readart"), {{"read@x", std::string(1, '\0')}});
    // Nothing exists under news, so openHistory creates an empty history there; the directory is
    // made only after the store is constructed.
    NewsStore store(dir.path("news"));
    std::filesystem::create_directories(dir.path("news"));
    ASSERT_TRUE(store.openHistory().ok());
    DbmFile readart;
    ASSERT_TRUE(openReadart(readart, dir.path(), nullptr).ok());
    // The probe finds no first entry, so readart is closed and 0 is returned before any readtmp is
    // created.
    auto dropped = pruneReadart(readart, store.history(), dir.path());
    ASSERT_TRUE(dropped.ok()) << dropped.status().message();
    EXPECT_EQ(*dropped, 0u);
    EXPECT_FALSE(readart.isOpen());
    EXPECT_FALSE(exists(dir.path("readtmp.pag")));
    ASSERT_TRUE(readart.open(dir.path("readart"), DbmMode::ReadOnly, DbmLock::Shared).ok());
    EXPECT_TRUE(readart.fetch("read@x")->has_value());
}

TEST(OpenReadart, CreatesAMissingOneAndSetsADamagedOneAside) {
    TempDir dir;
    DbmFile readart;
    std::string notice;
    // Neither readart file exists, so this is the plain create path and notice stays empty.
    ASSERT_TRUE(openReadart(readart, dir.path(), &notice).ok());
    EXPECT_TRUE(notice.empty());
    ASSERT_TRUE(readart.store("m@x", std::string(1, '\0')).ok());
    ASSERT_TRUE(readart.close().ok());

    // With this .dir, opening reports Corrupt; both files are renamed with ".bad" and a fresh,
    // empty database takes their place, so m@x is gone.
    writeBytes(dir.path("readart.dir"), "\1\0\xff\xff\x05\x80");  // an internal node without children
    ASSERT_TRUE(openReadart(readart, dir.path(), &notice).ok());
    EXPECT_NE(notice.find("readart.dir"), std::string::npos) << notice;
    EXPECT_TRUE(exists(dir.path("readart.dir.bad")));
    EXPECT_TRUE(exists(dir.path("readart.pag.bad")));
    EXPECT_FALSE(readart.fetch("m@x")->has_value());

    // Damaged again: the pair set aside the first time is not overwritten.
    const std::string firstBad = bytesOf(dir.path("readart.pag.bad"));
    ASSERT_TRUE(readart.close().ok());
    writeBytes(dir.path("readart.dir"), "\1\0\xff\xff\x05\x80");
    ASSERT_TRUE(openReadart(readart, dir.path(), &notice).ok());
    // The notice names the pair as base + ".*" + suffix, and the suffix search skipped ".bad"
    // because it was taken.
    EXPECT_NE(notice.find("readart.*.bad.1"), std::string::npos) << notice;
    EXPECT_TRUE(bytesOf(dir.path("readart.pag.bad")) == firstBad) << "first pair overwritten";
    EXPECT_TRUE(exists(dir.path("readart.dir.bad.1")));
    EXPECT_TRUE(exists(dir.path("readart.pag.bad.1")));

    // A damaged block, which opening alone does not read, is found too.
    ASSERT_TRUE(readart.store("m@x", std::string(1, '\0')).ok());
    ASSERT_TRUE(readart.close().ok());
    // Only the first two bytes of the .pag change; opening reads only the directory, so
    // openReadart's full cursor walk is what reports block 0. The suffix becomes ".bad.2".
    writeBytes(dir.path("readart.pag"),
               std::string("\xff\x7f", 2) + bytesOf(dir.path("readart.pag")).substr(2));
    ASSERT_TRUE(openReadart(readart, dir.path(), &notice).ok());
    EXPECT_NE(notice.find("readart.pag: block 0"), std::string::npos) << notice;
    EXPECT_TRUE(exists(dir.path("readart.pag.bad.2")));
    // The database that replaced the damaged one accepts new marks.
    EXPECT_TRUE(readart.store("n@x", std::string(1, '\0')).ok());

    // Held by another program: reported, nothing set aside.
    DbmFile other;
    // readart is still open with its exclusive lock, so this second open is refused with
    // EWOULDBLOCK and returned without setting anything aside.
    Status s = openReadart(other, dir.path(), &notice);
    EXPECT_EQ(s.errnum(), EWOULDBLOCK) << s.message();
}

}  // namespace
}  // namespace quib
