/*
 * Tests the counted objects and their containers. Item writes its key to a shared log when
 * destroyed, so each test can see which objects died and when; OtherItem has the same key but
 * another class, for checking that searches and removal skip other classes. keysOf walks any
 * container with its iterator to show the stored order. The cases cover lifetime across several
 * holders, handle copies and moves, array growth and lower bounds, sorted insertion and search,
 * list iterators, nested searches and the line buffer's cut.
 */
#include "reader/tui/collref.h"

#include <algorithm>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace quib {
namespace {

// An item that records its own destruction, ordered and compared by key.
struct Item : RefObject {
    // log may be null, in which case destruction is not recorded; tag tells apart items with equal
    // keys.
    Item(std::string k, std::vector<std::string>* log = nullptr, int tag = 0)
        : key(std::move(k)), log(log), tag(tag) {}
    ~Item() override {
        if (log != nullptr) log->push_back(key);
    }
    // The static_cast relies on containers checking the class before they call equals.
    bool equals(const RefObject& other) const override { return key == static_cast<const Item&>(other).key; }
    // Likewise defaultCompare calls lessThan only on an object of the same class.
    bool lessThan(const RefObject& other) const override { return key < static_cast<const Item&>(other).key; }
    std::string_view lineText(LineBuffer& buffer) const override { return buffer.assign(key); }
    std::string key;
    std::vector<std::string>* log;
    int tag;
};

// Another class with the same key: never equal to an Item.
struct OtherItem : RefObject {
    explicit OtherItem(std::string k) : key(std::move(k)) {}
    // Never reached with an Item: the containers' class check comes first.
    bool equals(const RefObject& other) const override {
        return key == static_cast<const OtherItem&>(other).key;
    }
    std::string key;
};

std::vector<std::string> keysOf(const RefContainer& c) {
    std::vector<std::string> keys;
    // keysOf is only used on containers of Items, so the cast holds.
    for (auto it = c.makeIterator(); it->isValid(); it->stepForward())
        keys.push_back(static_cast<Item&>(it->current()).key);
    return keys;
}

TEST(RefObject, LivesUntilTheLastContainerLetsItGo) {
    std::vector<std::string> gone;
    RefArray array;
    RefList list;
    {
        RefPtr<Item> item = makeRef<Item>("a", &gone);
        array.addItem(*item);
        list.addItem(*item);
        // One reference from the handle and one from each container.
        EXPECT_EQ(item->refCount(), 3);
    }
    // A separate object with the same key: removal goes by equals, not identity.
    Item probe("a");
    array.removeItem(probe);
    // With the handle and the array gone, the list still holds the item, so it is alive.
    EXPECT_TRUE(gone.empty());
    EXPECT_EQ(list.itemCount(), 1);
    list.removeItem(probe);
    EXPECT_EQ(gone, std::vector<std::string>{"a"});
}

TEST(RefObject, ContainersReleaseTheirItemsWhenDestroyed) {
    std::vector<std::string> gone;
    RefPtr<Item> kept = makeRef<Item>("kept", &gone);
    {
        RefSortedArray sorted;
        RefList list;
        sorted.addSorted(*new Item("x", &gone));  // held by the container only
        sorted.addSorted(*kept);
        list.addItem(*new Item("y", &gone));
        list.addItem(*kept);
        EXPECT_EQ(kept->refCount(), 3);
    }
    // Which container is destroyed first is not asserted, so the log is sorted before comparing.
    std::sort(gone.begin(), gone.end());
    EXPECT_EQ(gone, (std::vector<std::string>{"x", "y"}));
    // kept outlives both containers and is back to the handle's single reference.
    EXPECT_EQ(kept->refCount(), 1);
}

TEST(RefObject, RawNewObjectHeldOnlyByAContainerDiesOnRemoval) {
    std::vector<std::string> gone;
    RefList list;
    list.addItem(*new Item("a", &gone));
    auto it = list.makeListIterator();
    // The iterator starts on the only item; removing it drops the count from 1 and deletes it.
    it->removeCurrent();
    EXPECT_EQ(gone, std::vector<std::string>{"a"});
    EXPECT_EQ(list.itemCount(), 0);
}

TEST(RefObject, HandlesCountCopiesAndMoves) {
    std::vector<std::string> gone;
    RefPtr<Item> a = makeRef<Item>("a", &gone);
    RefPtr<Item> b = a;
    RefPtr<RefObject> base = b;
    // a, b and base each hold one reference.
    EXPECT_EQ(a->refCount(), 3);
    RefPtr<Item> c = std::move(b);
    // Moving takes over b's reference rather than adding one, so the count is still 3.
    EXPECT_EQ(a->refCount(), 3);
    base.reset();
    c.reset();
    EXPECT_TRUE(gone.empty());
    // Assigning an empty handle drops a's reference, the last one, so the log gets a.
    a = RefPtr<Item>();
    EXPECT_EQ(gone, std::vector<std::string>{"a"});
}

TEST(NoObject, IsNeverCountedByHandles) {
    RefPtr<RefObject> a(NOOBJECT);
    RefPtr<RefObject> b = a;
    // Both handles skip counting because the object is NOOBJECT.
    EXPECT_EQ(NOOBJECT.refCount(), 0);
}

// EXPECT_DEATH matches the assertion text that release writes to stderr.
TEST(NoObjectDeathTest, ReleasingItStopsTheProgram) { EXPECT_DEATH(release(NOOBJECT), "&obj != &NOOBJECT"); }

TEST(RefArray, GrowsByHalfOrByBlocks) {
    struct Case {
        const char* why;
        std::int32_t capacity, step;
        std::vector<std::pair<int, std::int32_t>> afterAppends;  // appends so far, capacity then
    };
    const Case cases[] = {
        {"by half: 16 -> 24 on the 17th, then 36", 16, 0, {{16, 16}, {17, 24}, {24, 24}, {25, 36}}},
        {"step 10: 10 -> 20 on the 11th", 10, 10, {{10, 10}, {11, 20}, {21, 30}}},
        {"capacity at least 1, then 2 on the 2nd", 0, 0, {{1, 1}, {2, 2}, {3, 3}, {4, 4}}},
        {"a negative step counts as 0", 4, -5, {{5, 6}}},
    };
    for (const Case& c : cases) {
        RefArray array(c.capacity, 0, c.step);
        int appended = 0;
        for (auto [appends, capacity] : c.afterAppends) {
            while (appended < appends) {
                array.addItem(*new Item(std::to_string(appended)));
                ++appended;
            }
            EXPECT_EQ(array.capacity(), capacity) << c.why << " after " << appends;
        }
        EXPECT_EQ(array.itemCount(), appended) << c.why;
    }
}

TEST(RefArray, IndexesAndIteratorsStartAtTheLowerBound) {
    // Capacity 4, lower bound 1: the first item is at index 1.
    RefArray array(4, 1);
    array.addItem(*new Item("a"));
    array.addItem(*new Item("b"));
    EXPECT_EQ(static_cast<Item&>(array.at(1)).key, "a");
    EXPECT_EQ(static_cast<Item&>(array.at(2)).key, "b");
    EXPECT_TRUE(isNoObject(array.at(0)));
    EXPECT_TRUE(isNoObject(array.at(3)));
    auto it = array.makeIterator();
    EXPECT_EQ(static_cast<Item&>(it->current()).key, "a");
    it->toLast();
    EXPECT_EQ(static_cast<Item&>(it->current()).key, "b");
    // Past the end the iterator stays one past it, so the following stepBack returns b again.
    EXPECT_TRUE(isNoObject(it->stepForward()));
    EXPECT_FALSE(it->isValid());
    EXPECT_EQ(static_cast<Item&>(it->stepBack()).key, "b");
    it->toFirst();
    EXPECT_TRUE(isNoObject(it->stepBack()));
    EXPECT_FALSE(it->isValid());
}

TEST(RefArray, RemovesOnlyAnEqualItemOfTheSameClass) {
    RefArray array;
    array.addItem(*new Item("a"));
    array.addItem(*new Item("b"));
    array.addItem(*new Item("c"));
    array.removeItem(OtherItem("b"));  // same key, other class
    array.removeItem(Item("zz"));      // not there
    EXPECT_EQ(keysOf(array), (std::vector<std::string>{"a", "b", "c"}));
    array.removeItem(Item("b"));
    EXPECT_EQ(keysOf(array), (std::vector<std::string>{"a", "c"}));
}

TEST(RefArray, SortsWithTheGivenFunction) {
    RefArray array;
    for (const char* k : {"d", "b", "a", "c"}) array.addItem(*new Item(k));
    array.sortBy(RefSortedArray::defaultCompare);
    EXPECT_EQ(keysOf(array), (std::vector<std::string>{"a", "b", "c", "d"}));
    // Swapping the arguments reverses the order.
    array.sortBy([](const RefObject& a, const RefObject& b) { return RefSortedArray::defaultCompare(b, a); });
    EXPECT_EQ(keysOf(array), (std::vector<std::string>{"d", "c", "b", "a"}));
}

TEST(RefSortedArray, InsertsInOrderAndEqualGoesBefore) {
    // Capacity 1 makes the inserts grow the array several times.
    RefSortedArray sorted(1);
    for (const char* k : {"m", "c", "x", "a", "q"}) sorted.addSorted(*new Item(k));
    EXPECT_EQ(keysOf(sorted), (std::vector<std::string>{"a", "c", "m", "q", "x"}));

    auto* twin = new Item("m", nullptr, 2);
    sorted.addSorted(*twin);
    std::int32_t position = -1;
    // The binary search meets the new twin at slot 2 first, since it went in before the existing
    // m.
    EXPECT_EQ(&sorted.search(Item("m"), position), twin);
    EXPECT_EQ(position, 2);
    EXPECT_EQ(static_cast<Item&>(sorted.at(3)).tag, 0);  // the earlier "m" moved after it

    std::int32_t where = -1;
    EXPECT_TRUE(isNoObject(sorted.search(Item("n"), where)));
    // Where n would go: after both m's, before q.
    EXPECT_EQ(where, 4);
}

TEST(RefSortedArray, RemovesWhatTheSearchFinds) {
    std::vector<std::string> gone;
    RefSortedArray sorted;
    for (const char* k : {"a", "b", "c"}) sorted.addSorted(*new Item(k, &gone));
    sorted.removeSorted(Item("b"));
    // Removing an absent key does nothing and deletes nothing.
    sorted.removeSorted(Item("zz"));
    EXPECT_EQ(keysOf(sorted), (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(gone, std::vector<std::string>{"b"});
}

TEST(RefList, IteratorsRunOffBothEndsOntoTheSentinel) {
    RefList list;
    for (const char* k : {"a", "b", "c"}) list.addItem(*new Item(k));
    auto it = list.makeIterator();
    // A new iterator is on a; stepping back reaches the sentinel, whose item is NOOBJECT.
    EXPECT_TRUE(isNoObject(it->stepBack()));
    EXPECT_FALSE(it->isValid());
    it->toFirst();
    EXPECT_TRUE(it->isValid());
    EXPECT_EQ(static_cast<Item&>(it->current()).key, "a");
    it->toLast();
    EXPECT_EQ(static_cast<Item&>(it->current()).key, "c");
    EXPECT_TRUE(isNoObject(it->stepForward()));
    EXPECT_FALSE(it->isValid());
}

TEST(RefList, ListIteratorInsertsBeforeAndRemovesCurrent) {
    std::vector<std::string> gone;
    RefList list;
    for (const char* k : {"a", "c"}) list.addItem(*new Item(k, &gone));
    auto it = list.makeListIterator();
    // Now on c, so b goes between a and c and the iterator stays on c.
    it->stepForward();
    it->insertBefore(*new Item("b", &gone));
    EXPECT_EQ(keysOf(list), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(static_cast<Item&>(it->current()).key, "c");
    it->removeCurrent();
    // c was the last item, so its successor is the sentinel.
    EXPECT_FALSE(it->isValid());
    it->removeCurrent();                      // at the sentinel: nothing
    it->insertBefore(*new Item("d", &gone));  // at the sentinel: appends
    EXPECT_EQ(keysOf(list), (std::vector<std::string>{"a", "b", "d"}));
    EXPECT_EQ(gone, std::vector<std::string>{"c"});
    EXPECT_EQ(list.itemCount(), 3);
}

TEST(RefContainer, SearchesWalkEveryItem) {
    RefList empty;
    EXPECT_TRUE(isNoObject(empty.findEqual(Item("a"))));
    EXPECT_FALSE(empty.contains(Item("a")));

    RefSortedArray sorted;
    for (const char* k : {"apple", "banana", "cherry"}) sorted.addSorted(*new Item(k));
    EXPECT_EQ(static_cast<Item&>(sorted.findEqual(Item("banana"))).key, "banana");
    // Same key but a different class is not contained.
    EXPECT_FALSE(sorted.contains(OtherItem("banana")));

    RefObject& found = sorted.findFirst(
        [](RefObject& o) { return static_cast<Item&>(o).key.find('e') != std::string::npos; });
    EXPECT_EQ(static_cast<Item&>(found).key, "apple");
    EXPECT_TRUE(isNoObject(sorted.findFirst([](RefObject&) { return false; })));

    std::string all;
    sorted.forAll([&](RefObject& o) { all += static_cast<Item&>(o).key + ","; });
    EXPECT_EQ(all, "apple,banana,cherry,");
}

TEST(RefContainer, SearchesDescendIntoNestedContainers) {
    RefList outer;
    // inner is held only by outer, so outer's destruction deletes it and its item.
    auto* inner = new RefArray;
    inner->addItem(*new Item("deep"));
    outer.addItem(*new Item("top"));
    outer.addItem(*inner);
    // Only leaf items reach the test: outer asks inner's findFirst, which in turn asks its own
    // items.
    RefObject& found = outer.findFirst([](RefObject& o) {
        auto* item = dynamic_cast<Item*>(&o);
        return item != nullptr && item->key == "deep";
    });
    ASSERT_FALSE(isNoObject(found));
    EXPECT_EQ(static_cast<Item&>(found).key, "deep");
}

TEST(LineBuffer, CutsLongTextsTo131Characters) {
    LineBuffer buffer;
    EXPECT_EQ(buffer.assign(std::string(200, 'x')).size(), 131u);
    EXPECT_EQ(buffer.format("%s", std::string(300, 'y').c_str()).size(), 131u);
    // %-6.6s cuts comp.lang.c to six characters and %4u right-aligns 12 in four columns: comp.l,
    // two spaces, then 12.
    EXPECT_EQ(buffer.format("%-6.6s%4u", "comp.lang.c", 12u), "comp.l  12");
}

}  // namespace
}  // namespace quib
