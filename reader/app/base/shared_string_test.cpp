#include <gtest/gtest.h>

#include "reader/app/base/base.h"

namespace quib {
namespace {

TEST(SharedString, CopiesShareOneBlockAndCountsReturnToStart) {
    SharedString empty;
    const std::uint32_t emptyStart = empty.useCount();
    {
        SharedString a("subject");
        EXPECT_EQ(a.useCount(), 1u);
        SharedString b = a;
        EXPECT_TRUE(b.sharesWith(a));
        EXPECT_EQ(a.useCount(), 2u);
        SharedString c;
        EXPECT_TRUE(c.sharesWith(empty));
        EXPECT_EQ(empty.useCount(), emptyStart + 1);
        c = a;  // releases the empty string, shares a's block
        EXPECT_EQ(a.useCount(), 3u);
        EXPECT_EQ(empty.useCount(), emptyStart);
        c = c;
        EXPECT_EQ(a.useCount(), 3u);
        SharedString d = std::move(b);  // b falls back to the empty string
        EXPECT_EQ(a.useCount(), 3u);
        EXPECT_TRUE(b.empty());
        EXPECT_EQ(std::string(d.c_str()), "subject");
    }
    EXPECT_EQ(empty.useCount(), emptyStart);
}

TEST(PtrArray, GrowsByHalfTheRequestedIndex) {
    PtrArray array(0);
    EXPECT_EQ(array.capacity(), 1u);
    const std::pair<std::size_t, std::size_t> steps[] = {{1, 2}, {2, 3}, {3, 4}, {4, 6}, {6, 9}, {20, 30}};
    for (auto [index, capacity] : steps) {
        array.at(index);
        EXPECT_EQ(array.capacity(), capacity) << index;
        EXPECT_EQ(array.count(), index + 1) << "reading past the end creates the slots";
    }
    EXPECT_TRUE(array.at(10).empty());
}

TEST(PtrArray, AppendAndInsertKeepOrder) {
    PtrArray array;
    array.append(SharedString("b"));
    array.append(SharedString("d"));
    array.insert(1, SharedString("c"));
    array.insert(-5, SharedString("a"));
    array.insert(99, SharedString("e"));
    std::string all;
    for (std::size_t i = 0; i < array.count(); ++i) all += array[i].view();
    EXPECT_EQ(all, "abcde");
}

TEST(StringTable, InternReturnsTheFirstEqualElement) {
    StringTable table(750);
    SharedString a = table.intern("Hello");
    EXPECT_EQ(a.useCount(), 2u);  // the table's and ours
    SharedString b = table.intern("Hello");
    EXPECT_TRUE(b.sharesWith(a));
    EXPECT_EQ(a.useCount(), 3u);
    SharedString c = table.intern("hello");  // case matters
    EXPECT_FALSE(c.sharesWith(a));
    EXPECT_EQ(table.count(), 2u);
    // An index past the end adds empty strings, and "" then interns to the
    // first of them, as a scan from the start would find it.
    EXPECT_TRUE(table.at(5).empty());
    EXPECT_EQ(table.count(), 6u);
    table.intern("");
    EXPECT_EQ(table.count(), 6u);
    SharedString added = table.intern("new");
    EXPECT_TRUE(added.sharesWith(table[6]));
}

TEST(OptionalText, AbsentEmptyAndPresentStayApart) {
    OptionalText absent, empty{std::string_view()}, id{"m1@x"};
    EXPECT_FALSE(absent);
    EXPECT_TRUE(empty);
    EXPECT_EQ(*empty, "");
    EXPECT_FALSE(absent == "");  // as an absent std::optional<std::string>
    EXPECT_TRUE(empty == "");
    EXPECT_EQ(id.value_or("?"), "m1@x");
    EXPECT_EQ(absent.value_or("?"), "?");

    OptionalText copy = id;      // deep: the copy outlives the original's text
    id.assign((*id).substr(3));  // from its own text
    EXPECT_EQ(copy, "m1@x");
    EXPECT_EQ(id, "x");
    OptionalText moved = std::move(copy);
    EXPECT_EQ(moved, "m1@x");
    EXPECT_FALSE(copy);
    moved = std::optional<std::string>();
    EXPECT_FALSE(moved);
    moved = std::string("a b");
    EXPECT_EQ(moved->find(' '), 1u);
}

TEST(OptionalText, BorrowedTextsReadLikeOwnedOnesAndCopiesOwnTheirs) {
    std::optional<OptionalText> copy;
    {
        TextArena arena;
        OptionalText empty = OptionalText::borrow(arena.store(""));
        OptionalText id = OptionalText::borrow(arena.store("m1@x"));
        // Larger than a chunk: a block of its own.
        const std::string big(100000, 'r');
        OptionalText references = OptionalText::borrow(arena.store(big));
        EXPECT_TRUE(empty);
        EXPECT_EQ(*empty, "");
        EXPECT_EQ(id, "m1@x");
        EXPECT_EQ(*references, big);
        EXPECT_EQ(TextArena::view(arena.store("abc")), "abc");
        copy = id;
        OptionalText moved = std::move(id);
        EXPECT_EQ(moved, "m1@x");
        moved.assign((*moved).substr(3));  // from its own borrowed text
        EXPECT_EQ(moved, "x");
    }
    EXPECT_EQ(*copy, "m1@x");  // after the arena is gone: a copy owns its text
}

}  // namespace
}  // namespace quib
