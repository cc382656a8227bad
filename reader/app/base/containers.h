// Two small containers the rest of quib is written with.
//
// LinkedList is intrusive: the node type carries its own `next` link, the list
// only chains nodes and owns them.  HashTable maps string keys to pointers it
// does not own; its bucket count is fixed at construction (every table in quib
// uses 97) and it never grows, so chains simply lengthen under load.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

// An owning singly linked list of nodes that have a `Node* next` member.
// Destruction deletes the nodes head first.  Not copyable; movable.
template <typename Node>
class LinkedList {
  public:
    LinkedList() = default;
    LinkedList(const LinkedList&) = delete;
    LinkedList& operator=(const LinkedList&) = delete;
    LinkedList(LinkedList&& other) noexcept : head_(other.head_), tail_(other.tail_) {
        other.head_ = other.tail_ = nullptr;
    }
    LinkedList& operator=(LinkedList&& other) noexcept {
        if (this != &other) {
            clear();
            head_ = other.head_;
            tail_ = other.tail_;
            other.head_ = other.tail_ = nullptr;
        }
        return *this;
    }
    ~LinkedList() { clear(); }

    // Takes ownership of `node` and links it after the tail.
    void append(std::unique_ptr<Node> node) {
        Node* n = node.release();
        n->next = nullptr;
        if (tail_)
            tail_->next = n;
        else
            head_ = n;
        tail_ = n;
    }

    // Walks the list: lists are short and the count is rarely asked for.
    std::size_t count() const {
        std::size_t n = 0;
        for (const Node* p = head_; p; p = p->next) ++n;
        return n;
    }
    bool empty() const { return head_ == nullptr; }
    Node* head() const { return head_; }
    Node* tail() const { return tail_; }

    void clear() {
        while (head_) {
            Node* next = head_->next;
            delete head_;
            head_ = next;
        }
        tail_ = nullptr;
    }

    class Iterator {
      public:
        explicit Iterator(Node* p) : p_(p) {}
        Node& operator*() const { return *p_; }
        Node* operator->() const { return p_; }
        Iterator& operator++() {
            p_ = p_->next;
            return *this;
        }
        bool operator==(const Iterator& o) const { return p_ == o.p_; }

      private:
        Node* p_;
    };
    Iterator begin() const { return Iterator(head_); }
    Iterator end() const { return Iterator(nullptr); }

  private:
    Node* head_ = nullptr;
    Node* tail_ = nullptr;
};

// A hash of a whole text for the open-addressed tables of hot loops.  Two
// independent lanes take sixteen bytes a step, each eight mixed in by a
// multiply, so that their chains run side by side; the last sixteen (or
// fewer) bytes are read as whole words that may overlap bytes already
// taken, never byte by byte.  The last steps spread every input bit over
// the low bits that pick a slot.  Only in-memory tables use it: nothing
// stored depends on its values.
inline std::uint32_t hashText(std::string_view text) {
    constexpr std::uint64_t kOdd = 0x9e3779b97f4a7c15, kOdd2 = 0xc2b2ae3d27d4eb4f;
    auto load64 = [](const char* p) {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    };
    auto load32 = [](const char* p) {
        std::uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return std::uint64_t(w);
    };
    const char* p = text.data();
    const std::size_t size = text.size();
    const char* const end = p + size;
    std::uint64_t a = size * kOdd, b = size ^ kOdd2;
    if (size > 16) {
        for (; end - p > 16; p += 16) {
            a = (a ^ load64(p)) * kOdd;
            a ^= a >> 29;
            b = (b ^ load64(p + 8)) * kOdd2;
            b ^= b >> 29;
        }
        a ^= load64(end - 16);
        b ^= load64(end - 8);
    } else if (size >= 8) {
        a ^= load64(p);
        b ^= load64(end - 8);
    } else if (size >= 4) {
        a ^= load32(p);
        b ^= load32(end - 4);
    } else if (size > 0) {
        a ^= std::uint64_t(std::uint8_t(p[0])) | std::uint64_t(std::uint8_t(p[size / 2])) << 8 |
             std::uint64_t(std::uint8_t(p[size - 1])) << 16;
    }
    b *= kOdd2;
    std::uint64_t h = a * kOdd ^ (b >> 23 | b << 41);
    h ^= h >> 32;
    h *= 0xd6e8feb86659fd93;
    h ^= h >> 32;
    return std::uint32_t(h);
}

using HashFunction = std::uint32_t (*)(std::string_view key);
using KeyEquality = bool (*)(std::string_view a, std::string_view b);

// Case-sensitive and ASCII-case-blind pairs for HashTable.  The blind hash
// folds letters first so keys that compare equal land in the same bucket.
std::uint32_t hashString(std::string_view key);
bool equalString(std::string_view a, std::string_view b);
std::uint32_t hashStringNoCase(std::string_view key);
bool equalStringNoCase(std::string_view a, std::string_view b);

constexpr std::size_t kHashBuckets = 97;

// A chained hash table from string keys (copied in) to values it does not own.
template <typename Value>
class HashTable {
  public:
    explicit HashTable(HashFunction hash = hashString, KeyEquality equal = equalString,
                       std::size_t buckets = kHashBuckets)
        : hash_(hash), equal_(equal), buckets_(buckets == 0 ? 1 : buckets) {}

    // Replaces the value of an equal key, else adds a new entry at the front
    // of its bucket's chain.
    void put(std::string_view key, Value* value) {
        std::unique_ptr<Entry>& head = buckets_[bucketOf(key)];
        for (Entry* e = head.get(); e; e = e->next.get()) {
            if (equal_(e->key, key)) {
                e->value = value;
                return;
            }
        }
        auto entry = std::make_unique<Entry>();
        entry->key.assign(key);
        entry->value = value;
        entry->next = std::move(head);
        head = std::move(entry);
    }

    // The value of the first entry with an equal key; null when absent.
    Value* get(std::string_view key) const {
        for (const Entry* e = buckets_[bucketOf(key)].get(); e; e = e->next.get())
            if (equal_(e->key, key)) return e->value;
        return nullptr;
    }

    std::size_t bucketCount() const { return buckets_.size(); }
    std::size_t bucketOf(std::string_view key) const { return std::uint32_t(hash_(key)) % buckets_.size(); }

    ~HashTable() {
        // Unlink chains iteratively so a very long chain cannot exhaust the stack.
        for (std::unique_ptr<Entry>& head : buckets_)
            while (head) head = std::move(head->next);
    }
    HashTable(const HashTable&) = delete;
    HashTable& operator=(const HashTable&) = delete;

  private:
    struct Entry {
        std::string key;
        Value* value = nullptr;
        std::unique_ptr<Entry> next;
    };
    HashFunction hash_;
    KeyEquality equal_;
    std::vector<std::unique_ptr<Entry>> buckets_;
};

}  // namespace quib
