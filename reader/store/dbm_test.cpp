/*
 * Exercises DbmFile and DbmCursor end to end: each test builds a database in a temporary
 * directory, works through store, fetch, remove and the cursor, then reads the raw .pag and .dir
 * bytes to check them against the layout in dbm.h. Other tests write both files by hand, to check
 * reading, free-list reuse, lock conflicts and damage reports. A randomized test replays the same
 * operations on a std::map across create, read-write reopen and read-only reopen. Small block
 * sizes (16, 32, 64) make splits and the block limit reachable with a handful of entries.
 */
#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/store/store.h"
#include "reader/store/test_util.h"

namespace quib {
namespace {

using test::bytesOf;
using test::TempDir;
using test::writeBytes;

// Returns nullopt both for an absent key and after a failed fetch, which the EXPECT records, so
// tests compare against optionals. The value is copied out because the returned Datum points into
// the cache and is valid only until the next call.
std::optional<std::string> fetchString(DbmFile& db, std::string_view key) {
    auto r = db.fetch(key);
    EXPECT_TRUE(r.ok()) << r.status().message();
    if (!r.ok() || !r->has_value()) return std::nullopt;
    return std::string((*r)->view());
}

// Bytes are cast to uint8_t before shifting so that a negative char does not sign-extend into the
// high byte; the bytes ff ff read back as 0xffff, which is how a -1 free-list head appears.
std::uint16_t le16(const std::string& bytes, std::size_t at) {
    return std::uint16_t(std::uint8_t(bytes[at]) | (std::uint8_t(bytes[at + 1]) << 8));
}

// Masking takes the low bits of the two's-complement value, so -1 encodes as ff ff; for example
// {1, -1, 0} gives 01 00 ff ff 00 00.
std::string le16s(std::initializer_list<int> words) {
    std::string s;
    for (int w : words) {
        s.push_back(char(w & 0xff));
        s.push_back(char((w >> 8) & 0xff));
    }
    return s;
}

// Copies each key and value into std::string before next(), since the cursor reuses its buffer;
// stops at the first error and reports it.
std::vector<std::pair<std::string, std::string>> walk(DbmFile& db) {
    std::vector<std::pair<std::string, std::string>> entries;
    DbmCursor cursor(db);
    Status s = cursor.first();
    while (s.ok() && cursor.valid()) {
        entries.emplace_back(cursor.key().view(), cursor.value().view());
        s = cursor.next();
    }
    EXPECT_TRUE(s.ok()) << s.message();
    return entries;
}

// An empty database is one all-zero block, and its directory is block count 1, free head -1 and a
// trie of one leaf word 0, meaning block 0.
TEST(DbmFile, NewDatabaseHoldsOneEmptyBlock) {
    TempDir dir;
    DbmFile db;
    ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
    EXPECT_FALSE(fetchString(db, "anything"));
    DbmCursor cursor(db);
    ASSERT_TRUE(cursor.first().ok());
    EXPECT_FALSE(cursor.valid());
    ASSERT_TRUE(db.close().ok());
    EXPECT_EQ(bytesOf(dir.path("db.pag")), std::string(2048, '\0'));
    EXPECT_EQ(bytesOf(dir.path("db.dir")), le16s({1, -1, 0}));
}

TEST(DbmFile, SameLengthOverwriteKeepsTheUsedCount) {
    TempDir dir;
    DbmFile db;
    ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
    ASSERT_TRUE(db.store("key", "1234").ok());
    ASSERT_TRUE(db.store("key", "abcd").ok());
    ASSERT_TRUE(db.close().ok());
    std::string pag = bytesOf(dir.path("db.pag"));
    // The used count is 1 + 3 + 1 + 4 = 9: the replacement overwrote the entry in place.
    EXPECT_EQ(le16(pag, 0), 3 + 4 + 2);
    EXPECT_EQ(pag.substr(2, 9), std::string("\3key\4abcd", 9));
}

TEST(DbmFile, ReplacingWithAnotherLengthMovesTheEntryToTheEnd) {
    TempDir dir;
    DbmFile db;
    ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
    ASSERT_TRUE(db.store("a", "1").ok());
    ASSERT_TRUE(db.store("b", "2").ok());
    ASSERT_TRUE(db.store("a", "333").ok());
    ASSERT_TRUE(db.close().ok());
    std::string pag = bytesOf(dir.path("db.pag"));
    // The "a" entry is taken out, "b" (4 bytes) slides to the front, and the new "a" entry of 1 +
    // 1 + 1 + 3 = 6 bytes is appended, giving 10.
    EXPECT_EQ(le16(pag, 0), 4 + 6);
    EXPECT_EQ(pag.substr(2, 10), std::string("\1b\1"
                                             "2\1a\3"
                                             "333",
                                             10));
}

// Two keys "ab" and "ac" first differ in byte 1, where 'b' ^ 'c' is 0x01:
// the split tests bit 8.  A 16-byte block holds just one such entry.
TEST(DbmFile, SplitsOnTheLowestDifferingBit) {
    TempDir dir;
    // In a 16-byte block the 2-byte used count plus one entry of 1 + 2 + 1 + 10 = 14 bytes fills
    // it exactly, so the second store has to split.
    DbmFile db(16);
    ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
    ASSERT_TRUE(db.store("ab", "0123456789").ok());
    ASSERT_TRUE(db.store("ac", "abcdefghij").ok());
    EXPECT_EQ(fetchString(db, "ab"), "0123456789");
    EXPECT_EQ(fetchString(db, "ac"), "abcdefghij");
    ASSERT_TRUE(db.close().ok());
    // Block count 2, empty free list, then pre-order: an internal node on bit 8, leaf block 0 for
    // bit clear, leaf block 1 for bit set.
    EXPECT_EQ(bytesOf(dir.path("db.dir")), le16s({2, -1, 0x8000 | 8, 0, 1}));
    std::string pag = bytesOf(dir.path("db.pag"));
    ASSERT_EQ(pag.size(), 32u);
    EXPECT_EQ(pag.substr(0, 16), std::string("\x0e\0\2ab\x0a"
                                             "0123456789",
                                             16));  // bit 8 clear stays
    EXPECT_EQ(pag.substr(16, 16), std::string("\x0e\0\2ac\x0a"
                                              "abcdefghij",
                                              16));
}

TEST(DbmFile, FullBlockSplitsAndEveryKeyIsFound) {
    TempDir dir;
    DbmFile db;
    ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
    // 45 entries of 2 + 5 + 40 bytes: just more than one 2048-byte block.
    std::vector<std::string> keys;
    // Each entry is 2 + 5 + 40 = 47 bytes; 43 fit in the 2046 bytes after the used count, so the
    // 44th store forces a split.
    for (int i = 0; i < 45; ++i) keys.push_back("k" + std::to_string(1000 + i));
    for (const auto& k : keys) ASSERT_TRUE(db.store(k, std::string(40, k.back())).ok());
    EXPECT_EQ(db.blockCount(), 2);
    for (const auto& k : keys) EXPECT_EQ(fetchString(db, k), std::string(40, k.back())) << k;
    ASSERT_TRUE(db.close().ok());

    // The moved keys are exactly those with the split bit set.
    std::string dirBytes = bytesOf(dir.path("db.dir"));
    std::string pag = bytesOf(dir.path("db.pag"));
    ASSERT_EQ(le16(dirBytes, 0), 2);
    // The root is the first trie word, at byte 4 after count and free head; masking bit 15 leaves
    // the tested key bit.
    unsigned bit = le16(dirBytes, 4) & 0x7fff;
    for (int block = 0; block < 2; ++block) {
        std::size_t base = std::size_t(block) * 2048;
        std::size_t used = le16(pag, base), off = 0;
        ASSERT_GT(used, 0u);
        while (off < used) {
            std::size_t kl = std::uint8_t(pag[base + 2 + off]);
            std::string key = pag.substr(base + 3 + off, kl);
            // Bit i of a key is bit i mod 8 of byte i div 8; the loop requires keys with the bit
            // clear in block 0 and set in block 1.
            int keyBit = (std::uint8_t(key[bit / 8]) >> (bit % 8)) & 1;
            EXPECT_EQ(keyBit, block) << key;
            // Advances past the key-length byte, the key, the value-length byte and the value.
            off += kl + 2 + std::uint8_t(pag[base + 3 + off + kl]);
        }
    }
}

TEST(DbmFile, ClosingReadOnlyWritesNothingAndReadWriteRewritesTheDirectory) {
    TempDir dir;
    {
        DbmFile db;
        ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
        ASSERT_TRUE(db.store("x", "y").ok());
        ASSERT_TRUE(db.close().ok());
    }
    struct stat before;
    ASSERT_EQ(::stat(dir.path("db.dir").c_str(), &before), 0);
    std::string pag = bytesOf(dir.path("db.pag")), dirBytes = bytesOf(dir.path("db.dir"));
    {
        DbmFile db;
        ASSERT_TRUE(db.open(dir.path("db"), DbmMode::ReadOnly, DbmLock::Shared).ok());
        EXPECT_EQ(fetchString(db, "x"), "y");
        EXPECT_FALSE(db.store("x", "z").ok());
        ASSERT_TRUE(db.close().ok());
    }
    struct stat after;
    ASSERT_EQ(::stat(dir.path("db.dir").c_str(), &after), 0);
    // Closing a read-only database leaves the .dir untouched, so its inode is unchanged, and the
    // refused store left the .pag as it was.
    EXPECT_EQ(before.st_ino, after.st_ino);  // not replaced
    EXPECT_EQ(bytesOf(dir.path("db.pag")), pag);
    {
        DbmFile db;
        ASSERT_TRUE(db.open(dir.path("db"), DbmMode::ReadWrite, DbmLock::Exclusive).ok());
        ASSERT_TRUE(db.close().ok());
    }
    ASSERT_EQ(::stat(dir.path("db.dir").c_str(), &after), 0);
    // A read-write close writes a new .dir and renames it into place, so the inode changes even
    // though the bytes are the same.
    EXPECT_NE(before.st_ino, after.st_ino);  // written anew and renamed into place
    EXPECT_EQ(bytesOf(dir.path("db.dir")), dirBytes);
}

// Cache sizes from a single slot up: eviction, write-back and probing must
// never change what is stored.
TEST(DbmFile, RandomOperationsMatchAMapAcrossReopening) {
    // The last case packs a few hundred tiny entries into each block.
    struct Case {
        int cacheSize;
        std::size_t maxKey, maxValue;
    };
    // With one slot, every access to another block must evict; the last case's entries of at most
    // 10 bytes pack hundreds into a block.
    for (auto [cacheSize, maxKey, maxValue] :
         {Case{1, 60, 80}, Case{2, 60, 80}, Case{17, 60, 80}, Case{509, 60, 80}, Case{17, 4, 4}}) {
        TempDir dir;
        // A fixed seed makes every run, and any failure, repeat exactly.
        std::mt19937 rng(12345);
        std::map<std::string, std::string> model;
        auto randomText = [&](std::size_t minLen, std::size_t maxLen) {
            std::string s(std::uniform_int_distribution<std::size_t>(minLen, maxLen)(rng), ' ');
            // Bytes 1..255 and never 0, so no two keys differ only by trailing zero bytes, which
            // store would refuse as Invalid.
            for (char& c : s) c = char(std::uniform_int_distribution<int>(1, 255)(rng));
            return s;
        };
        std::vector<std::string> keys;
        for (int i = 0; i < 6000; ++i) keys.push_back(randomText(1, maxKey));
        auto randomOps = [&](DbmFile& db, int count) {
            for (int op = 0; op < count; ++op) {
                const std::string& key =
                    keys[std::uniform_int_distribution<std::size_t>(0, keys.size() - 1)(rng)];
                // About 60% stores, 20% removes and 20% fetches, each on a key drawn from the same
                // fixed pool so that keys recur.
                int what = std::uniform_int_distribution<int>(0, 9)(rng);
                if (what < 6) {
                    std::string value = randomText(0, maxValue);
                    ASSERT_TRUE(db.store(key, value).ok());
                    model[key] = value;
                } else if (what < 8) {
                    auto removed = db.remove(key);
                    ASSERT_TRUE(removed.ok());
                    // remove must report true exactly when the model held the key.
                    EXPECT_EQ(*removed, model.erase(key) == 1);
                } else {
                    auto it = model.find(key);
                    EXPECT_EQ(fetchString(db, key),
                              it == model.end() ? std::nullopt : std::optional(it->second));
                }
            }
        };
        {
            DbmFile db;
            db.setCacheSize(cacheSize);
            ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
            randomOps(db, 30000);
            ASSERT_TRUE(db.close().ok());
        }
        {
            // Reopened for writing, blocks come back from the file while
            // the in-memory block indexes start empty.
            DbmFile db;
            db.setCacheSize(cacheSize);
            ASSERT_TRUE(db.open(dir.path("db"), DbmMode::ReadWrite, DbmLock::Exclusive).ok());
            randomOps(db, 10000);
            ASSERT_TRUE(db.close().ok());
        }
        DbmFile db;
        db.setCacheSize(cacheSize);
        ASSERT_TRUE(db.open(dir.path("db"), DbmMode::ReadOnly, DbmLock::Shared).ok());
        // Twice: the second pass finds blocks already checked and indexed.
        for (int pass = 0; pass < 2; ++pass)
            for (const std::string& key : keys) {
                auto it = model.find(key);
                EXPECT_EQ(fetchString(db, key), it == model.end() ? std::nullopt : std::optional(it->second))
                    << cacheSize;
            }
        auto entries = walk(db);
        std::map<std::string, std::string> walked(entries.begin(), entries.end());
        EXPECT_EQ(entries.size(), model.size());
        EXPECT_EQ(walked, model) << cacheSize;
    }
}

// A database written by hand, byte by byte, as any other writer of the
// format would: three blocks, the root testing bit 0 (odd first bytes go
// right), then bit 9 on the left; block 2 on the free list between.
TEST(DbmFile, ReadsFilesBuiltByAnotherWriter) {
    TempDir dir;
    // A block is its used count, then its entries, padded with zeros to the 64-byte block size.
    auto block = [](std::string entries) {
        std::string b = le16s({int(entries.size())}) + entries;
        b.resize(64, '\0');
        return b;
    };
    std::string e0 = std::string("\2bb\3one", 7);
    // Block 0 holds "ba", block 1 holds "c", block 2 is free (next -1 in bytes 2..3, so the list
    // ends there), and block 3 holds "bb".
    std::string pag = block(std::string("\2ba\3two", 7)) + block(std::string("\1c\1x", 4)) + le16s({0, -1}) +
                      std::string(60, '\0') + block(e0);
    // Trie: internal bit 0 { internal bit 9 { leaf 0, leaf 3 }, leaf 1 }.
    std::string dirBytes = le16s({4, 2, 0x8000 | 0, 0x8000 | 9, 0, 3, 1});
    writeBytes(dir.path("db.pag"), pag);
    writeBytes(dir.path("db.dir"), dirBytes);

    DbmFile db(64);
    ASSERT_TRUE(db.open(dir.path("db"), DbmMode::ReadWrite, DbmLock::Exclusive).ok());
    EXPECT_EQ(fetchString(db, "ba"), "two");  // 'a' = 0x61: bit 9 = bit 1 of 'a' = 0
    EXPECT_EQ(fetchString(db, "bb"), "one");  // 'b' = 0x62: bit 9 set
    EXPECT_EQ(fetchString(db, "c"), "x");     // 'c' = 0x63: bit 0 set
    EXPECT_FALSE(fetchString(db, "d"));
    std::vector<std::string> walked;
    for (const auto& entry : walk(db)) walked.push_back(entry.first);
    // Entries come out in block-number order: 0, 1, then 3.
    EXPECT_EQ(walked, (std::vector<std::string>{"ba", "c", "bb"}));  // block 2 is free, skipped

    // A split now takes block 2 off the free list.
    ASSERT_TRUE(db.store("ca", std::string(40, 'z')).ok());
    // Both keys go to block 1 since 'c' has bit 0 set; "c" plus "ca" take 4 + 44 = 48 of 62 bytes,
    // so "cb" needs a split, which reuses free block 2 rather than adding a fifth.
    ASSERT_TRUE(db.store("cb", std::string(40, 'y')).ok());
    EXPECT_EQ(db.blockCount(), 4);
    ASSERT_TRUE(db.close().ok());
    EXPECT_EQ(le16(bytesOf(dir.path("db.dir")), 2), 0xffff);  // free list now empty
    ASSERT_TRUE(db.open(dir.path("db"), DbmMode::ReadOnly, DbmLock::Shared).ok());
    EXPECT_EQ(fetchString(db, "ca"), std::string(40, 'z'));
    EXPECT_EQ(fetchString(db, "cb"), std::string(40, 'y'));
    EXPECT_EQ(fetchString(db, "bb"), "one");
}

TEST(DbmFile, RefusesKeysThatCannotBeToldApart) {
    TempDir dir;
    // A 16-byte block again holds one 14-byte entry, so the next store must split.
    DbmFile db(16);
    ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
    ASSERT_TRUE(db.store("ab", "0123456789").ok());
    // Bits past a key's end are 0, so "ab\0" matches "ab" in every bit; no split bit exists and
    // the store is refused without changing the database.
    Status s = db.store(std::string("ab\0", 3), "012345678");
    EXPECT_EQ(s.code(), StatusCode::Invalid) << s.message();
    EXPECT_EQ(fetchString(db, "ab"), "0123456789");
    EXPECT_TRUE(db.store("ac", "x").ok());                                       // the database still works
    // Its entry, 1 + 1 + 1 + 20 = 23 bytes, exceeds the 14 bytes a 16-byte block offers.
    EXPECT_EQ(db.store("k", std::string(20, 'v')).code(), StatusCode::Invalid);  // can never fit a block
}

TEST(DbmFile, StopsCleanlyAtTheBlockLimit) {
    TempDir dir;
    // 2 + 1 + 4 + 1 + 24 = 32, so each block holds exactly one entry and each store after the
    // first adds a block.
    DbmFile db(32);  // one 30-byte entry per block keeps the test small
    ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
    auto key = [](int i) {
        std::string k(4, '\0');
        // Each byte is 1 plus a 7-bit group of i, so keys are distinct and contain no zero byte;
        // for example i = 130 gives 3, 2, 1, 1.
        for (int b = 0; b < 4; ++b) k[std::size_t(b)] = char(1 + ((i >> (7 * b)) & 0x7f));
        return k;
    };
    int stored = 0;
    Status s;
    for (; stored < kDbmMaxBlocks + 10; ++stored) {
        s = db.store(key(stored), std::string(24, 'v'));
        if (!s.ok()) break;
    }
    EXPECT_EQ(s.code(), StatusCode::Full) << s.message();
    // The first entry goes into block 0, so the store that would need block 32768 is the first to
    // fail, with Full.
    EXPECT_EQ(stored, kDbmMaxBlocks);
    EXPECT_EQ(db.blockCount(), kDbmMaxBlocks);
    ASSERT_TRUE(db.close().ok());
    ASSERT_TRUE(db.open(dir.path("db"), DbmMode::ReadOnly, DbmLock::Shared).ok());
    for (int i = 0; i < stored; i += 97) EXPECT_EQ(fetchString(db, key(i)), std::string(24, 'v'));
    // The refused key is absent after reopening, since a failed store changes nothing.
    EXPECT_FALSE(fetchString(db, key(stored)));
}

TEST(DbmFile, LocksExcludeOtherOpeners) {
    TempDir dir;
    DbmFile writer;
    ASSERT_TRUE(writer.create(dir.path("db"), DbmLock::Exclusive).ok());
    DbmFile reader;
    Status s = reader.open(dir.path("db"), DbmMode::ReadOnly, DbmLock::Shared);
    // The writer's exclusive flock makes a shared open fail at once with EWOULDBLOCK instead of
    // waiting.
    EXPECT_EQ(s.errnum(), EWOULDBLOCK) << s.message();
    DbmFile other;
    // create also takes the lock before truncating, so it fails as well and the writer's data
    // survives.
    EXPECT_EQ(other.create(dir.path("db"), DbmLock::Exclusive).errnum(), EWOULDBLOCK);
    ASSERT_TRUE(writer.store("kept", "1").ok());
    ASSERT_TRUE(writer.close().ok());

    DbmFile r1, r2;
    ASSERT_TRUE(r1.open(dir.path("db"), DbmMode::ReadOnly, DbmLock::Shared).ok());
    // Two shared locks coexist, but they exclude the exclusive open below.
    ASSERT_TRUE(r2.open(dir.path("db"), DbmMode::ReadOnly, DbmLock::Shared).ok());
    EXPECT_EQ(fetchString(r2, "kept"), "1");
    EXPECT_EQ(writer.open(dir.path("db"), DbmMode::ReadWrite, DbmLock::Exclusive).errnum(), EWOULDBLOCK);
}

TEST(DbmFile, MissingFilesAreNotFound) {
    TempDir dir;
    DbmFile db;
    EXPECT_EQ(db.open(dir.path("none"), DbmMode::ReadOnly, DbmLock::Shared).code(), StatusCode::NotFound);
    // A .pag without its .dir is still NotFound, not Corrupt.
    writeBytes(dir.path("half.pag"), std::string(2048, '\0'));
    EXPECT_EQ(db.open(dir.path("half"), DbmMode::ReadOnly, DbmLock::Shared).code(), StatusCode::NotFound);
}

struct DamageCase {
    const char* why;
    std::string dir, pag;
    bool failsAtOpen;
};

TEST(DbmFile, ReportsDamagedFilesNamingThem) {
    // A 64-byte block with used 5 and one entry "k" -> "vv"; withUsed changes only the used count.
    const std::string goodBlock = le16s({5}) + std::string("\1k\2vv", 5) + std::string(57, '\0');
    auto withUsed = [&](int used) { return le16s({used}) + goodBlock.substr(2); };
    // The first two cases sit inside a block, so they surface only when the block is read by
    // fetch; the rest are checked from the .dir and the .pag size at open.
    const DamageCase cases[] = {
        {"used past the block", le16s({1, -1, 0}), withUsed(63), false},
        {"entry runs past used", le16s({1, -1, 0}), withUsed(4), false},
        {"internal node without children", le16s({1, -1, 0x8000 | 3}), goodBlock, true},
        {"internal node with one child", le16s({2, -1, 0x8000 | 3, 0}), goodBlock + goodBlock, true},
        {"leaf past the block count", le16s({1, -1, 1}), goodBlock, true},
        {"same block in two leaves", le16s({2, -1, 0x8000, 0, 0}), goodBlock + goodBlock, true},
        {"bytes after the trie", le16s({1, -1, 0, 0}), goodBlock, true},
        {"more blocks in the page file", le16s({1, -1, 0}), goodBlock + goodBlock, true},
        {"fewer blocks in the page file", le16s({3, -1, 0x8000, 0, 0x8001, 1, 2}), goodBlock, true},
        {"free list loops", le16s({2, 1, 0}), goodBlock + le16s({0, 1}) + std::string(60, '\0'), true},
        {"free list reaches a leaf", le16s({2, 1, 0}), goodBlock + le16s({0, 0}) + std::string(60, '\0'),
         true},
        {"zero block count", le16s({0, -1, 0}), goodBlock, true},
        {"empty directory", "", goodBlock, true},
    };
    for (const DamageCase& c : cases) {
        TempDir dir;
        writeBytes(dir.path("db.dir"), c.dir);
        writeBytes(dir.path("db.pag"), c.pag);
        DbmFile db(64);
        Status s = db.open(dir.path("db"), DbmMode::ReadWrite, DbmLock::Exclusive);
        if (c.failsAtOpen) {
            EXPECT_EQ(s.code(), StatusCode::Corrupt) << c.why << ": " << s.message();
            // The message must name the damaged file, so it has to contain the "db." path prefix.
            EXPECT_NE(s.message().find(dir.path("db.")), std::string::npos) << c.why << ": " << s.message();
            continue;
        }
        ASSERT_TRUE(s.ok()) << c.why << ": " << s.message();
        auto r = db.fetch("k");
        EXPECT_EQ(r.status().code(), StatusCode::Corrupt) << c.why;
        EXPECT_NE(r.status().message().find(dir.path("db.pag")), std::string::npos) << r.status().message();
        // Once damage is reported, later calls keep failing with Corrupt.
        EXPECT_EQ(db.store("k", "x").code(), StatusCode::Corrupt) << c.why;  // stays failed
        DbmCursor cursor(db);
        EXPECT_FALSE(cursor.first().ok());
        EXPECT_FALSE(cursor.valid());
    }
}

TEST(DbmFile, SurvivesEveryPrefixOfItsDirectory) {
    TempDir dir;
    {
        DbmFile db;
        ASSERT_TRUE(db.create(dir.path("db"), DbmLock::Exclusive).ok());
        for (int i = 0; i < 300; ++i)
            ASSERT_TRUE(db.store("key" + std::to_string(i), std::string(30, 'v')).ok());
        ASSERT_TRUE(db.close().ok());
    }
    std::string dirBytes = bytesOf(dir.path("db.dir"));
    ASSERT_GT(dirBytes.size(), 10u);
    // Every strict prefix, the empty file included, must be reported as Corrupt rather than crash
    // or loop.
    for (std::size_t n = 0; n < dirBytes.size(); ++n) {
        writeBytes(dir.path("db.dir"), dirBytes.substr(0, n));
        DbmFile db;
        EXPECT_EQ(db.open(dir.path("db"), DbmMode::ReadOnly, DbmLock::Shared).code(), StatusCode::Corrupt)
            << n;
    }
}

}  // namespace
}  // namespace quib
