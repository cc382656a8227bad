#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "reader/app/base/base.h"

namespace {

struct Node {
    explicit Node(int v, int* deleted = nullptr) : value(v), deletedOrder(deleted) {}
    ~Node() {
        if (deletedOrder) *deletedOrder = *deletedOrder * 10 + value;
    }
    int value;
    int* deletedOrder;
    Node* next = reinterpret_cast<Node*>(0x1);  // stale link: append must clear it
};

TEST(LinkedList, AppendsAtTheTailAndDeletesHeadFirst) {
    int order = 0;
    {
        quib::LinkedList<Node> list;
        EXPECT_TRUE(list.empty());
        EXPECT_EQ(list.count(), 0u);
        for (int v : {1, 2, 3}) list.append(std::make_unique<Node>(v, &order));
        EXPECT_EQ(list.count(), 3u);
        std::vector<int> seen;
        for (Node& n : list) seen.push_back(n.value);
        EXPECT_EQ(seen, (std::vector<int>{1, 2, 3}));
        EXPECT_EQ(list.tail()->next, nullptr);
    }
    EXPECT_EQ(order, 123);  // head first
}

TEST(LinkedList, MoveHandsOverTheNodes) {
    int order = 0;
    quib::LinkedList<Node> a;
    a.append(std::make_unique<Node>(1, &order));
    quib::LinkedList<Node> b(std::move(a));
    EXPECT_TRUE(a.empty());
    EXPECT_EQ(b.count(), 1u);
    b = quib::LinkedList<Node>();
    EXPECT_EQ(order, 1);
}

TEST(HashText, EveryByteAndTheLengthCountAndNothingPastTheEndIsRead) {
    // Texts of every length up to a few steps of the hash, each in a heap
    // block of exactly its size, so that a read past the end is caught by
    // the address sanitizer.
    for (std::size_t length = 0; length <= 48; ++length) {
        std::unique_ptr<char[]> text(new char[length == 0 ? 1 : length]);
        for (std::size_t i = 0; i < length; ++i) text[i] = char('a' + i % 26);
        const std::string_view view(text.get(), length);
        const std::uint32_t hash = quib::hashText(view);
        if (length > 0) {
            EXPECT_NE(quib::hashText(view.substr(0, length - 1)), hash) << length;
        }
        for (std::size_t i = 0; i < length; ++i) {
            text[i] ^= 0x20;
            EXPECT_NE(quib::hashText(view), hash) << "length " << length << ", byte " << i;
            text[i] ^= 0x20;
        }
    }
}

TEST(HashText, SpreadsSimilarKeysOverTheLowBits) {
    // Keys that differ in a few digits, as Message-IDs and numbers do, fill
    // an open-addressed table about as evenly as random slots would.
    for (const char* form : {"%d", "<%d@news.example.org>", "1765%06d.4711@news.example.org"}) {
        constexpr std::size_t kSlots = 1 << 16, kKeys = kSlots / 2;
        std::vector<bool> used(kSlots);
        std::size_t probes = 0;
        for (std::size_t k = 0; k < kKeys; ++k) {
            char key[64];
            std::snprintf(key, sizeof key, form, int(k));
            std::size_t i = quib::hashText(key) & (kSlots - 1);
            for (++probes; used[i]; i = (i + 1) & (kSlots - 1)) ++probes;
            used[i] = true;
        }
        // Random slots at half full average 1.5 probes per key.
        EXPECT_LT(double(probes) / kKeys, 1.7) << form;
    }
}

TEST(HashTable, PutReplacesAnEqualKeyAndGetReportsAbsence) {
    int one = 1, two = 2, three = 3;
    quib::HashTable<int> table;
    EXPECT_EQ(table.bucketCount(), 97u);
    EXPECT_EQ(table.get("a"), nullptr);
    table.put("comp.lang.c", &one);
    table.put("comp.lang.c++", &two);
    EXPECT_EQ(table.get("comp.lang.c"), &one);
    table.put("comp.lang.c", &three);
    EXPECT_EQ(table.get("comp.lang.c"), &three);
    EXPECT_EQ(table.get("comp.lang.c++"), &two);
    EXPECT_EQ(table.get("COMP.LANG.C"), nullptr);  // default equality is exact
}

TEST(HashTable, KeepsItsOwnCopyOfTheKey) {
    int v = 7;
    quib::HashTable<int> table;
    {
        std::string key = "temporary";
        table.put(key, &v);
        key.assign("overwritten");
    }
    EXPECT_EQ(table.get("temporary"), &v);
}

TEST(HashTable, UsesTheInstancesHashAndEquality) {
    int v = 1, w = 2;
    quib::HashTable<int> blind(quib::hashStringNoCase, quib::equalStringNoCase);
    blind.put("INBOX", &v);
    EXPECT_EQ(blind.get("inbox"), &v);
    blind.put("Inbox", &w);  // same key under this table's equality
    EXPECT_EQ(blind.get("INBOX"), &w);
}

std::uint32_t constantHash(std::string_view) { return 5; }

TEST(HashTable, EveryKeyInOneBucketStillWorks) {
    // A degenerate hash chains everything in one bucket; newer entries go in
    // front, and the last one put of each key is what get returns.
    std::vector<int> values(2000);
    quib::HashTable<int> table(constantHash, quib::equalString);
    for (int i = 0; i < 2000; ++i) table.put("k" + std::to_string(i), &values[i]);
    for (int i = 0; i < 2000; i += 199) EXPECT_EQ(table.get("k" + std::to_string(i)), &values[i]);
    EXPECT_EQ(table.bucketOf("anything"), 5u);
}

TEST(HashTable, BucketIsTheUnsignedHashModuloTheCount) {
    quib::HashTable<int> table([](std::string_view) -> std::uint32_t { return 0xFFFFFFFFu; },
                               quib::equalString);
    EXPECT_EQ(table.bucketOf("x"), 0xFFFFFFFFu % 97u);
}

}  // namespace
