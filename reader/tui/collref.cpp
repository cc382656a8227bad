// Reference-counted objects and containers; see collref.h for the rules.
#include "reader/tui/collref.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace quib {

namespace {

class NoObject final : public RefObject {
  public:
    constexpr NoObject() = default;
};

// constinit makes the object ready before any dynamic initialization, so static objects in other
// files may already use NOOBJECT.
constinit NoObject noObject;

// Releasing the null object means some caller lost track of what it holds;
// going on would corrupt the count of an object that is never deleted.
[[noreturn]] void assertionFailed(const char* text) {
    std::fprintf(stderr, "collref: assertion failed: %s\n", text);
    std::abort();
}

}  // namespace

RefObject& NOOBJECT = noObject;

std::string_view LineBuffer::format(const char* fmt, ...) {
    va_list args;
    va_start(args, fmt);
    // vsnprintf returns the length the whole text would have, which may exceed the buffer; the
    // result is cut to 131 so the view matches what was stored, e.g. a 300-character argument
    // gives a 131-character view.
    int n = std::vsnprintf(bytes_, sizeof bytes_, fmt, args);
    va_end(args);
    // A negative result is an output error; the buffer is emptied so the returned view is still
    // valid.
    if (n < 0) {
        bytes_[0] = '\0';
        n = 0;
    }
    return {bytes_, std::min<std::size_t>(std::size_t(n), kLineBufferSize - 1)};
}

std::string_view LineBuffer::assign(std::string_view text) {
    std::size_t n = std::min(text.size(), kLineBufferSize - 1);
    // memmove rather than memcpy, so text may overlap this buffer's own bytes.
    std::memmove(bytes_, text.data(), n);
    bytes_[n] = '\0';
    return {bytes_, n};
}

void addRef(RefObject& obj) {
    if (isNoObject(obj)) return;
    ++obj.count_;
}

void release(RefObject& obj) {
    if (&obj == &NOOBJECT) assertionFailed("&obj != &NOOBJECT");
    // Post-decrement compares the old count: only the release of the last reference deletes the
    // object.
    if (obj.count_-- == 1) delete &obj;
}

// Leaf objects answer for themselves; containers override this to ask each item, which is how a
// search reaches into nested containers.
RefObject& RefObject::findFirst(const RefTest& test) { return test(*this) ? *this : NOOBJECT; }

void RefObject::forAll(const RefAction& action) { action(*this); }

std::string_view RefObject::lineText(LineBuffer& buffer) const { return buffer.assign({}); }

// With no override, defaultCompare sees any two objects as equal.
bool RefObject::lessThan(const RefObject&) const { return false; }

// --- container searches -----------------------------------------------------

RefObject& RefContainer::findFirst(const RefTest& test) {
    // Each item's own findFirst is asked, so an item that is itself a container is searched
    // through rather than tested.
    auto it = makeIterator();
    for (; it->isValid(); it->stepForward()) {
        RefObject& found = it->current().findFirst(test);
        if (!isNoObject(found)) return found;
    }
    return NOOBJECT;
}

void RefContainer::forAll(const RefAction& action) {
    auto it = makeIterator();
    // The action reaches the items of nested containers, not the containers themselves.
    for (; it->isValid(); it->stepForward()) it->current().forAll(action);
}

RefObject& RefContainer::findEqual(const RefObject& obj) const {
    auto it = makeIterator();
    for (; it->isValid(); it->stepForward()) {
        RefObject& item = it->current();
        // The class check comes first so an equals override only ever sees an object of its own
        // class, as one that static_casts its argument needs.
        if (item.sameClass(obj.classId()) && item.equals(obj)) return item;
    }
    return NOOBJECT;
}

bool RefContainer::contains(const RefObject& obj) const { return !isNoObject(findEqual(obj)); }

// --- RefArray ---------------------------------------------------------------

namespace {

class ArrayIterator final : public RefIterator {
  public:
    explicit ArrayIterator(const RefArray& array) : array_(array), index_(array.lowerBound()) {}
    RefObject& current() const override { return array_.at(index_); }
    RefObject& stepBack() override {
        // Back from the first item lands one below the lower bound and stays there: not valid, and
        // current() is NOOBJECT.
        if (index_ >= array_.lowerBound()) --index_;
        return current();
    }
    RefObject& stepForward() override {
        // Forward past the last item stops one past the end, where at() gives NOOBJECT; stepping
        // back from there returns the last item.
        if (index_ < array_.lowerBound() + array_.itemCount()) ++index_;
        return current();
    }
    void toFirst() override { index_ = array_.lowerBound(); }
    void toLast() override { index_ = array_.lowerBound() + array_.itemCount() - 1; }
    bool isValid() const override {
        return index_ >= array_.lowerBound() && index_ < array_.lowerBound() + array_.itemCount();
    }

  private:
    const RefArray& array_;
    std::int32_t index_;
};

}  // namespace

// Capacity is kept at least 1 and the step at least 0, so growTo never takes a remainder by zero;
// e.g. capacity 0 becomes 1.
RefArray::RefArray(std::int32_t capacity, std::int32_t lowerBound, std::int32_t growthStep)
    : capacity_(std::max<std::int32_t>(capacity, 1)),
      growthStep_(std::max<std::int32_t>(growthStep, 0)),
      lowerBound_(lowerBound),
      slots_(new RefObject*[std::size_t(capacity_)]) {}

RefArray::~RefArray() {
    // Released from the end, so an item's destructor never sees a half-moved array.
    while (count_ > 0) {
        RefObject* obj = slots_[std::size_t(--count_)];
        release(*obj);
    }
}

void RefArray::growTo(std::int32_t n) {
    // Grows only once n has reached the capacity; addItem passes the current count, so the 17th
    // append to a 16-slot array grows it.
    if (n < capacity_) return;
    std::int32_t grown;
    if (growthStep_ > 0)
        grown = n + growthStep_ - n % growthStep_;
    else
        grown = n == 1 ? 2 : n + n / 2;
    std::unique_ptr<RefObject*[]> slots(new RefObject*[std::size_t(grown)]);
    std::copy(slots_.get(), slots_.get() + count_, slots.get());
    slots_ = std::move(slots);
    capacity_ = grown;
}

void RefArray::insertAt(std::int32_t slot, RefObject& obj) {
    // Asked for count_ + 1, so an insert may grow the array one item earlier than addItem would.
    growTo(count_ + 1);
    // Shifts the slots from slot onward up by one, working from the back so no pointer is
    // overwritten before it moves.
    std::move_backward(slots_.get() + slot, slots_.get() + count_, slots_.get() + count_ + 1);
    slots_[std::size_t(slot)] = &obj;
    ++count_;
    addRef(obj);
}

void RefArray::eraseAt(std::int32_t slot) {
    RefObject* obj = slots_[std::size_t(slot)];
    std::move(slots_.get() + slot + 1, slots_.get() + count_, slots_.get() + slot);
    --count_;
    release(*obj);  // last: its destructor may look at this array
}

void RefArray::addItem(RefObject& obj) {
    addRef(obj);
    growTo(count_);
    slots_[std::size_t(count_++)] = &obj;
}

void RefArray::removeItem(const RefObject& obj) {
    // Linear and stops at the first equal item, so of two equal items only the earlier one is
    // removed.
    for (std::int32_t i = 0; i < count_; ++i) {
        RefObject& item = *slots_[std::size_t(i)];
        if (item.sameClass(obj.classId()) && item.equals(obj)) {
            eraseAt(i);
            return;
        }
    }
}

std::unique_ptr<RefIterator> RefArray::makeIterator() const { return std::make_unique<ArrayIterator>(*this); }

RefObject& RefArray::at(std::int32_t index) const {
    // Worked in 64 bits so index minus lowerBound cannot overflow; e.g. lower bound 1 and index 0
    // give slot -1 and NOOBJECT.
    std::int64_t slot = std::int64_t(index) - lowerBound_;
    if (slot < 0 || slot >= count_) return NOOBJECT;
    return *slots_[std::size_t(slot)];
}

void RefArray::sortBy(const Compare& compare) {
    if (count_ < 2) return;
    // A stable merge sort: a compare function that is not a strict order
    // leaves the items in some order, but never reads outside the array.
    std::stable_sort(slots_.get(), slots_.get() + count_,
                     [&](const RefObject* a, const RefObject* b) { return compare(*a, *b) < 0; });
}

// --- RefSortedArray ---------------------------------------------------------

int RefSortedArray::defaultCompare(const RefObject& a, const RefObject& b) {
    // lessThan is asked only of an object of the other's class; objects of unrelated classes
    // compare as 0.
    if (a.sameClass(b.classId()) && a.lessThan(b)) return -1;
    if (b.sameClass(a.classId()) && b.lessThan(a)) return 1;
    return 0;
}

RefSortedArray::RefSortedArray(std::int32_t capacity, std::int32_t lowerBound, std::int32_t growthStep,
                               Compare compare)
    : RefArray(capacity, lowerBound, growthStep), compare_(std::move(compare)) {}

RefObject& RefSortedArray::search(const RefObject& obj, std::int32_t& position) const {
    std::int32_t lo = 0;
    std::int32_t hi = count_ - 1;
    // On an empty array hi is -1, the loop never runs and position comes out 0.
    while (lo <= hi) {
        std::int32_t mid = lo + (hi - lo) / 2;
        int c = compare_(obj, *slots_[std::size_t(mid)]);
        if (c < 0) {
            hi = mid - 1;
        } else if (c > 0) {
            lo = mid + 1;
        } else {
            position = mid;
            return *slots_[std::size_t(mid)];
        }
    }
    // lo is the first slot whose item compares greater; e.g. a, c, m, m, q, x searched for n gives
    // 4.
    position = lo;
    return NOOBJECT;
}

void RefSortedArray::addSorted(RefObject& obj) {
    std::int32_t position = 0;
    (void)search(obj, position);
    insertAt(position, obj);
}

void RefSortedArray::removeSorted(const RefObject& obj) {
    std::int32_t position = 0;
    // Only an item that compares equal under compare_ is removed; equals is not consulted.
    if (!isNoObject(search(obj, position))) eraseAt(position);
}

// --- RefList ----------------------------------------------------------------

RefList::RefList() : sentinel_{&sentinel_, &sentinel_, &NOOBJECT} {}

// Unlinks from the front until the sentinel points to itself, releasing each item in list order.
RefList::~RefList() {
    while (sentinel_.next != &sentinel_) unlink(sentinel_.next);
}

void RefList::insertBefore(Node* pos, RefObject& obj) {
    addRef(obj);
    Node* node = new Node{pos, pos->prev, &obj};
    pos->prev->next = node;
    pos->prev = node;
    ++count_;
}

void RefList::unlink(Node* node) {
    node->prev->next = node->next;
    node->next->prev = node->prev;
    --count_;
    RefObject* item = node->item;
    delete node;
    release(*item);  // last: its destructor may look at this list
}

void RefList::addItem(RefObject& obj) { insertBefore(&sentinel_, obj); }

void RefList::removeItem(const RefObject& obj) {
    for (Node* n = sentinel_.next; n != &sentinel_; n = n->next) {
        if (n->item->sameClass(obj.classId()) && n->item->equals(obj)) {
            unlink(n);
            return;
        }
    }
}

std::unique_ptr<RefIterator> RefList::makeIterator() const {
    return std::unique_ptr<RefIterator>(new RefListIterator(const_cast<RefList&>(*this)));
}

std::unique_ptr<RefListIterator> RefList::makeListIterator() {
    return std::unique_ptr<RefListIterator>(new RefListIterator(*this));
}

RefObject& RefListIterator::stepBack() {
    // The list is circular: stepping back from the sentinel reaches the last item, and forward
    // from it the first.
    node_ = node_->prev;
    return current();
}

RefObject& RefListIterator::stepForward() {
    node_ = node_->next;
    return current();
}

void RefListIterator::insertBefore(RefObject& obj) { list_->insertBefore(node_, obj); }

void RefListIterator::removeCurrent() {
    if (!isValid()) return;
    // next is read first because unlink deletes the node.
    RefList::Node* next = node_->next;
    list_->unlink(node_);
    // Removing the last item leaves the iterator on the sentinel, so it is no longer valid.
    node_ = next;
}

}  // namespace quib
