// Shared immutable strings and the two tables built on them.
//
// A SharedString is a handle to one heap block holding a 32-bit use count
// and the text with its terminating zero.  Copying a handle shares the block;
// the last handle to go frees it.  Default-constructed handles all share one
// empty string, which is never freed.  The subjects and authors repeated
// across thousands of summaries are stored once this way.
//
// PtrArray is an array of SharedString handles that grows on demand (reading
// an index past the end creates the slots up to it, holding the empty
// string).  StringTable is such an array used as a table of distinct
// strings: intern() hands out the first equal element or appends a new one,
// and elements keep their index for the table's life.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/app/base/memory.h"

namespace quib {

class SharedString {
  public:
    SharedString();  // the shared empty string
    explicit SharedString(std::string_view text);
    SharedString(const SharedString& other);
    SharedString(SharedString&& other) noexcept;
    SharedString& operator=(const SharedString& other);
    SharedString& operator=(SharedString&& other) noexcept;
    ~SharedString();

    const char* c_str() const { return block_->text(); }
    std::string_view view() const { return {block_->text(), block_->size}; }
    std::size_t size() const { return block_->size; }
    bool empty() const { return block_->size == 0; }
    // Handles sharing this block (the shared empty string counts one more,
    // its own).
    std::uint32_t useCount() const { return block_->count; }
    bool sharesWith(const SharedString& other) const { return block_ == other.block_; }

    friend bool operator==(const SharedString& a, const SharedString& b) { return a.view() == b.view(); }
    friend bool operator==(const SharedString& a, std::string_view b) { return a.view() == b; }

  private:
    struct Block {
        std::uint32_t count;
        std::uint32_t size;
        char* text() { return reinterpret_cast<char*>(this + 1); }
        const char* text() const { return reinterpret_cast<const char*>(this + 1); }
    };
    static Block* emptyBlock();
    void release();
    Block* block_;
};

class TextArena;

// An optional text in one pointer: null when absent, else to a block holding
// the length and the bytes.  A summary keeps four of these; a
// std::optional<std::string> would take 40 bytes each and, for Message-IDs
// longer than its inline buffer, a heap block besides.  The block is either
// the text's own heap block or borrowed from a TextArena (the lowest
// pointer bit tells which; arena blocks start on even addresses).  Copies
// always own their block, so only moves keep a borrowed text borrowed.
class OptionalText {
  public:
    OptionalText() = default;
    OptionalText(std::nullopt_t) {}
    OptionalText(std::string_view text) { assign(text); }
    OptionalText(const std::string& text) { assign(text); }
    OptionalText(const char* text) { assign(text); }
    OptionalText(const std::optional<std::string>& text) {
        if (text) assign(*text);
    }
    OptionalText(const OptionalText& other) {
        if (other) assign(*other);
    }
    OptionalText(OptionalText&& other) noexcept : block_(other.block_) { other.block_ = nullptr; }
    OptionalText& operator=(const OptionalText& other) {
        if (this != &other) {
            if (other)
                assign(*other);
            else
                reset();
        }
        return *this;
    }
    OptionalText& operator=(OptionalText&& other) noexcept {
        if (this != &other) {
            reset();
            block_ = other.block_;
            other.block_ = nullptr;
        }
        return *this;
    }
    ~OptionalText() { reset(); }

    // A text whose block belongs to an arena (TextArena::store), which must
    // outlive this text and every text moved from it.
    static OptionalText borrow(const char* arenaBlock) {
        OptionalText t;
        t.block_ = const_cast<char*>(arenaBlock) + kBorrowed;
        return t;
    }

    explicit operator bool() const { return block_ != nullptr; }
    bool has_value() const { return block_ != nullptr; }
    // The text; empty when absent.
    std::string_view operator*() const {
        return block_ ? std::string_view(block() + sizeof(std::uint32_t), size()) : std::string_view();
    }
    // Where the text starts (null when absent), without reading its block:
    // two borrowed texts are the same block when these are equal.
    const char* data() const { return block_ ? block() + sizeof(std::uint32_t) : nullptr; }
    // For calls like text->empty() and text->find(c), as on a string.
    struct Arrow {
        std::string_view view;
        const std::string_view* operator->() const { return &view; }
    };
    Arrow operator->() const { return Arrow{**this}; }
    std::string value_or(std::string_view absent) const { return std::string(block_ ? **this : absent); }
    void reset() {
        if (block_ && !isBorrowed()) ::operator delete(block_);
        block_ = nullptr;
    }
    // Replaces the text (text may point into the current one).
    void assign(std::string_view text);

    friend bool operator==(const OptionalText& a, std::string_view b) { return a && *a == b; }
    friend bool operator==(const OptionalText& a, const std::string& b) { return a && *a == b; }
    friend bool operator==(const OptionalText& a, const char* b) { return a && *a == std::string_view(b); }
    friend bool operator==(const OptionalText& a, const OptionalText& b) { return a ? (b && *a == *b) : !b; }
    friend std::ostream& operator<<(std::ostream& out, const OptionalText& t);

  private:
    static constexpr std::uintptr_t kBorrowed = 1;
    bool isBorrowed() const { return (reinterpret_cast<std::uintptr_t>(block_) & kBorrowed) != 0; }
    const char* block() const {
        return reinterpret_cast<const char*>(reinterpret_cast<std::uintptr_t>(block_) & ~kBorrowed);
    }
    std::uint32_t size() const {
        std::uint32_t n;
        std::memcpy(&n, block(), sizeof n);
        return n;
    }
    char* block_ = nullptr;  // the 32-bit length, then the bytes; kBorrowed added when borrowed
};

// Blocks for texts that live and die together, such as the Message-IDs of
// one newsgroup visit's summaries: carved one after another from large
// chunks instead of a heap block each, and all freed with the arena.
// Movable; the blocks stay where they are.
class TextArena {
  public:
    TextArena() = default;
    TextArena(TextArena&&) noexcept = default;
    TextArena& operator=(TextArena&&) noexcept = default;

    // A copy of text in a block laid out as OptionalText's (the 32-bit
    // length, then the bytes), at an even address: for OptionalText::borrow.
    const char* store(std::string_view text) { return store(text, 0); }
    // The same with `header` zeroed bytes (a multiple of 4) right before
    // the block, for the caller's own use.
    const char* store(std::string_view text, std::size_t header);
    // The text of a block made by store.
    static std::string_view view(const char* block) {
        std::uint32_t n;
        std::memcpy(&n, block, sizeof n);
        return {block + sizeof n, n};
    }

  private:
    // Chunks double from the first size to a huge page (allocateBlock).
    static constexpr std::size_t kFirstChunkSize = 64 * 1024;
    std::vector<std::unique_ptr<char[], BlockDeleter>> chunks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

class PtrArray {
  public:
    // A capacity below 1 becomes 1.
    explicit PtrArray(std::ptrdiff_t capacity = 1);

    // The element at i, growing the array and raising the count to i + 1
    // when i is at or past the count.
    SharedString& at(std::size_t i);
    // The element at i < count(), without growing.
    const SharedString& operator[](std::size_t i) const { return items_[i]; }
    void append(SharedString s);
    // i is clamped to 0..count(); the tail moves up by one.
    void insert(std::ptrdiff_t i, SharedString s);

    std::size_t count() const { return count_; }
    std::size_t capacity() const { return items_.size(); }

  private:
    void growFor(std::size_t index);
    std::vector<SharedString> items_;  // size() is the capacity
    std::size_t count_ = 0;
};

class StringTable {
  public:
    explicit StringTable(std::ptrdiff_t capacity = 1) : items_(capacity) {}

    // A handle to the first element equal to text (exact, case-sensitive),
    // appending a new one when there is none.
    SharedString intern(std::string_view text) { return items_[internIndex(text)]; }
    // The same, as the element's index.
    std::size_t internIndex(std::string_view text);
    // The element at i; an index past the end extends the table with empty
    // strings.
    SharedString at(std::size_t i) {
        reach(i);
        return items_[i];
    }
    // Extends the table with empty strings up to index i, as at(i) does.
    void reach(std::size_t i);
    const SharedString& operator[](std::size_t i) const { return items_[i]; }
    std::size_t count() const { return items_.count(); }

  private:
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t index = 0;  // element index + 1; 0: empty
    };
    std::size_t find(std::uint32_t hash, std::string_view text) const;
    void claim(std::size_t slot, std::uint32_t hash, std::size_t index);

    PtrArray items_;
    // Text -> index of its first occurrence: the same answer as a scan from
    // index 0, without the scan.  Open addressing over the texts' hashes,
    // at most half full, so that a new text is mostly settled without
    // looking at any element.
    std::vector<Slot> slots_;
    std::size_t used_ = 0;
};

}  // namespace quib
