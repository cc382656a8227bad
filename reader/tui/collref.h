// Reference-counted objects and the containers that lists and forms hold.
//
// Every collectible item derives from RefObject, which carries a reference
// count.  A container takes a reference on each object it stores and gives it
// back on removal; the object deletes itself when its last reference goes, so
// an object held by two containers lives until both let it go.  Counts change
// only through RefPtr, the one handle that does the counting.
//
// Searches report absence with the shared NOOBJECT, never with a null pointer.
// NOOBJECT is never counted and never deleted; releasing it by hand is a
// programming error that stops the program.
//
// Objects that go into containers must be made on the heap (makeRef, or new):
// the container deletes them when it drops the last reference.  Objects never
// put into a container are owned by their maker in the ordinary way.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <typeindex>

namespace quib {

class RefObject;
class RefIterator;

// Identity of a class: the same value for every object of one class.
using ClassId = std::type_index;

// The buffer a list hands to each item for its line text: at most 131
// characters and the terminating zero.
constexpr std::size_t kLineBufferSize = 132;

class LineBuffer {
  public:
    // printf-style formatting into the buffer, cut to 131 characters.
    std::string_view format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Copies the text, cut to 131 characters.
    std::string_view assign(std::string_view text);
    char* data() { return bytes_; }

  private:
    char bytes_[kLineBufferSize] = {};
};

using RefTest = std::function<bool(RefObject&)>;
using RefAction = std::function<void(RefObject&)>;

class RefObject {
  public:
    RefObject() = default;
    RefObject(const RefObject&) : count_(0) {}  // a copy is a new, uncounted object
    RefObject& operator=(const RefObject&) { return *this; }
    virtual ~RefObject() = default;

    bool sameClass(ClassId id) const { return classId() == id; }
    // Each class is its own identity; a class may override to share one.
    virtual ClassId classId() const { return ClassId(typeid(*this)); }
    virtual std::int32_t hashCode() const { return 0; }
    // Base equality is identity.
    virtual bool equals(const RefObject& other) const { return this == &other; }
    // This object when test(*this) holds, else NOOBJECT.  Containers search their items.
    virtual RefObject& findFirst(const RefTest& test);
    virtual void forAll(const RefAction& action);
    // The text a list shows for this object.  Usually formatted into the
    // buffer; may also view text the object keeps itself.
    virtual std::string_view lineText(LineBuffer& buffer) const;
    // Order for sorted arrays; classes that go into them override it.
    virtual bool lessThan(const RefObject& other) const;

    std::int32_t refCount() const { return count_; }

  private:
    friend void addRef(RefObject& obj);
    friend void release(RefObject& obj);
    std::int32_t count_ = 0;
};

// The one null object.  Searches return it when they find nothing.
extern RefObject& NOOBJECT;
inline bool isNoObject(const RefObject& obj) { return &obj == &NOOBJECT; }

// The raw counting steps, used by RefPtr.  addRef leaves NOOBJECT alone;
// release of NOOBJECT stops the program with "&obj != &NOOBJECT".  When
// release drops the count from 1 the object is deleted.
void addRef(RefObject& obj);
void release(RefObject& obj);

// A counted handle.  Empty, or holding one reference on an object (NOOBJECT
// is held without counting).  Copies add a reference; destruction gives it back.
template <typename T>
class RefPtr {
  public:
    RefPtr() = default;
    explicit RefPtr(T* obj) : obj_(obj) { take(); }
    explicit RefPtr(T& obj) : obj_(&obj) { take(); }
    RefPtr(const RefPtr& other) : obj_(other.obj_) { take(); }
    RefPtr(RefPtr&& other) noexcept : obj_(other.obj_) { other.obj_ = nullptr; }
    template <typename U>
    RefPtr(const RefPtr<U>& other) : obj_(other.get()) {
        take();
    }
    ~RefPtr() { drop(); }

    RefPtr& operator=(RefPtr other) noexcept {
        std::swap(obj_, other.obj_);
        return *this;
    }

    T* get() const { return obj_; }
    T& operator*() const { return *obj_; }
    T* operator->() const { return obj_; }
    explicit operator bool() const { return obj_ != nullptr; }
    void reset() { RefPtr().swap(*this); }
    void swap(RefPtr& other) noexcept { std::swap(obj_, other.obj_); }

  private:
    void take() {
        if (obj_ != nullptr && !isNoObject(*obj_)) addRef(*obj_);
    }
    void drop() {
        T* obj = obj_;
        obj_ = nullptr;
        if (obj != nullptr && !isNoObject(*obj)) release(*obj);
    }
    T* obj_ = nullptr;
};

template <typename T, typename... Args>
RefPtr<T> makeRef(Args&&... args) {
    return RefPtr<T>(new T(std::forward<Args>(args)...));
}

// A two-way walk over a container.  It is on an item or, once it has stepped
// past either end, not valid; current() is then NOOBJECT.  The container must
// outlive its iterators and must not lose the item an iterator is on.
class RefIterator {
  public:
    virtual ~RefIterator() = default;
    virtual RefObject& current() const = 0;
    // Move, then return the new current item.
    virtual RefObject& stepBack() = 0;
    virtual RefObject& stepForward() = 0;
    virtual void toFirst() = 0;
    virtual void toLast() = 0;
    virtual bool isValid() const = 0;
};

class RefContainer : public RefObject {
  public:
    RefContainer() = default;
    RefContainer(const RefContainer&) = delete;
    RefContainer& operator=(const RefContainer&) = delete;

    // The first item whose findFirst answers, else NOOBJECT.  Linear.
    RefObject& findFirst(const RefTest& test) override;
    void forAll(const RefAction& action) override;

    virtual void addItem(RefObject& obj) = 0;
    // Removes the first item of obj's class that equals it; nothing when none does.
    virtual void removeItem(const RefObject& obj) = 0;
    virtual std::int32_t itemCount() const = 0;
    // A new iterator on the first item; the caller owns it.
    virtual std::unique_ptr<RefIterator> makeIterator() const = 0;
    // The first item of obj's class that equals it, else NOOBJECT.  Linear, also in sorted arrays.
    virtual RefObject& findEqual(const RefObject& obj) const;
    virtual bool contains(const RefObject& obj) const;
};

// A growable array.  Indexes seen by callers and iterators start at the lower
// bound.  Growth: with step 0 by half (2 when one item is needed), else to the
// next multiple of the step.
class RefArray : public RefContainer {
  public:
    explicit RefArray(std::int32_t capacity = 16, std::int32_t lowerBound = 0, std::int32_t growthStep = 0);
    ~RefArray() override;

    void addItem(RefObject& obj) override;
    void removeItem(const RefObject& obj) override;
    std::int32_t itemCount() const override { return count_; }
    std::unique_ptr<RefIterator> makeIterator() const override;

    // The item at index (counted from the lower bound), or NOOBJECT outside the items.
    RefObject& at(std::int32_t index) const;
    std::int32_t lowerBound() const { return lowerBound_; }
    std::int32_t capacity() const { return capacity_; }
    // compare(a, b) < 0 puts a before b.
    using Compare = std::function<int(const RefObject&, const RefObject&)>;
    void sortBy(const Compare& compare);

  protected:
    void growTo(std::int32_t n);
    void insertAt(std::int32_t slot, RefObject& obj);
    void eraseAt(std::int32_t slot);

    std::int32_t capacity_;
    std::int32_t count_ = 0;
    std::int32_t growthStep_;
    std::int32_t lowerBound_;
    std::unique_ptr<RefObject*[]> slots_;
};

// An array kept in order by its compare function, with binary search.
class RefSortedArray : public RefArray {
  public:
    // The default order asks lessThan of objects of the other's class.
    static int defaultCompare(const RefObject& a, const RefObject& b);

    explicit RefSortedArray(std::int32_t capacity = 16, std::int32_t lowerBound = 0,
                            std::int32_t growthStep = 0, Compare compare = defaultCompare);

    // Inserts in order; an object equal to a stored one goes before it.
    void addSorted(RefObject& obj);
    // Removes the item the binary search finds for obj (one that compares equal).
    void removeSorted(const RefObject& obj);
    // The item comparing equal to obj, or NOOBJECT; position is the slot of the
    // match, or where obj would be inserted (counted from 0).
    RefObject& search(const RefObject& obj, std::int32_t& position) const;
    void resort() { sortBy(compare_); }

    // Set by owners that append unsorted and sort later.
    bool changed = false;

  private:
    Compare compare_;
};

class RefListIterator;

// A circular doubly linked list with one sentinel node, whose item is NOOBJECT.
class RefList : public RefContainer {
  public:
    RefList();
    ~RefList() override;

    void addItem(RefObject& obj) override;
    void removeItem(const RefObject& obj) override;
    std::int32_t itemCount() const override { return count_; }
    std::unique_ptr<RefIterator> makeIterator() const override;
    std::unique_ptr<RefListIterator> makeListIterator();

  private:
    friend class RefListIterator;
    struct Node {
        Node* next;
        Node* prev;
        RefObject* item;
    };
    void unlink(Node* node);
    void insertBefore(Node* pos, RefObject& obj);

    Node sentinel_;
    std::int32_t count_ = 0;
};

class RefListIterator : public RefIterator {
  public:
    RefObject& current() const override { return *node_->item; }
    RefObject& stepBack() override;
    RefObject& stepForward() override;
    void toFirst() override { node_ = list_->sentinel_.next; }
    void toLast() override { node_ = list_->sentinel_.prev; }
    bool isValid() const override { return node_ != &list_->sentinel_; }

    // Counts obj and links it before the current node (at the end when not valid).
    void insertBefore(RefObject& obj);
    // Unless not valid: unlinks the current node and releases its item; the next node becomes current.
    void removeCurrent();

  private:
    friend class RefList;
    explicit RefListIterator(RefList& list) : list_(&list), node_(list.sentinel_.next) {}
    RefList* list_;
    RefList::Node* node_;
};

}  // namespace quib
