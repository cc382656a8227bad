/*
 * Implements the reference-counted SharedString handle, the owned and arena-borrowed blocks behind
 * OptionalText, and the growable PtrArray with a hashed index over it in StringTable. Copying a
 * SharedString bumps its block's count, and release() frees the block when the count drops to
 * zero; moved-from handles point at the static empty block so their later release stays balanced.
 * StringTable appends each new text to its PtrArray and records it in an open-addressing slot
 * array that find() probes and claim() fills, doubling the slots before they pass half full.
 */
#include "reader/app/base/shared_string.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>

#include "reader/app/base/containers.h"

namespace quib {

// The shared empty string lives in static storage and holds one reference
// of its own, so its count never reaches zero and it is never freed.
SharedString::Block* SharedString::emptyBlock() {
    // The text array follows the Block directly because Block::text() reads just past the block,
    // where it must find the terminating zero.
    struct Empty {
        Block block{1, 0};
        char text[1] = {0};
    };
    static Empty empty;
    return &empty.block;
}

SharedString::SharedString() : block_(emptyBlock()) { ++block_->count; }

SharedString::SharedString(std::string_view text) {
    void* memory = ::operator new(sizeof(Block) + text.size() + 1);
    block_ = new (memory) Block{1, std::uint32_t(text.size())};
    if (!text.empty()) std::memcpy(block_->text(), text.data(), text.size());
    block_->text()[text.size()] = '\0';
}

SharedString::SharedString(const SharedString& other) : block_(other.block_) { ++block_->count; }

// The source takes a new reference to the empty block so that its destructor or next assignment
// releases a count it actually holds.
SharedString::SharedString(SharedString&& other) noexcept : block_(other.block_) {
    other.block_ = emptyBlock();
    ++other.block_->count;
}

SharedString& SharedString::operator=(const SharedString& other) {
    ++other.block_->count;  // first, so that self-assignment is safe
    release();
    block_ = other.block_;
    return *this;
}

SharedString& SharedString::operator=(SharedString&& other) noexcept {
    if (this != &other) {
        release();
        block_ = other.block_;
        other.block_ = emptyBlock();
        ++other.block_->count;
    }
    return *this;
}

SharedString::~SharedString() { release(); }

void SharedString::release() {
    if (--block_->count == 0 && block_ != emptyBlock()) {
        block_->~Block();
        ::operator delete(block_);
    }
}

void OptionalText::assign(std::string_view text) {
    // At most 4 GB, as every text of a summary.
    const std::uint32_t n = std::uint32_t(std::min<std::size_t>(text.size(), UINT32_MAX));
    // The new block is filled before reset() frees the old one, so text may point into the current
    // text. Blocks from operator new are aligned, so their low bit is clear and isBorrowed() reads
    // them as owned.
    char* block = static_cast<char*>(::operator new(sizeof n + n));
    std::memcpy(block, &n, sizeof n);
    if (n) std::memcpy(block + sizeof n, text.data(), n);
    reset();
    block_ = block;
}

const char* TextArena::store(std::string_view text, std::size_t header) {
    const std::uint32_t n = std::uint32_t(std::min<std::size_t>(text.size(), UINT32_MAX));
    // Blocks start on multiples of 4: even for OptionalText, and the
    // length word never straddles a cache line.
    const std::size_t size = header + ((sizeof n + n + 3) & ~std::size_t(3));
    // Example: "abc" with no header takes 4 + 3 bytes rounded up to 8. When a block does not fit,
    // what is left of the current chunk is abandoned and a new chunk is started, doubled once per
    // chunk already held until it reaches kHugeBlockSize, or exactly size for a larger text.
    if (size > left_) {
        std::size_t chunk = kFirstChunkSize;
        for (std::size_t i = 0; i < chunks_.size() && chunk < kHugeBlockSize; ++i) chunk *= 2;
        chunk = std::max(chunk, size);
        chunks_.emplace_back(static_cast<char*>(allocateBlock(chunk)));
        next_ = chunks_.back().get();
        left_ = chunk;
    }
    if (header) std::memset(next_, 0, header);
    char* block = next_ + header;
    std::memcpy(block, &n, sizeof n);
    if (n) std::memcpy(block + sizeof n, text.data(), n);
    next_ += size;
    left_ -= size;
    return block;
}

std::ostream& operator<<(std::ostream& out, const OptionalText& t) {
    if (!t) return out << "(absent)";
    return out << *t;
}

PtrArray::PtrArray(std::ptrdiff_t capacity) : items_(std::size_t(capacity < 1 ? 1 : capacity)) {}

void PtrArray::growFor(std::size_t index) {
    if (index < items_.size()) return;
    // Grows to one and a half times the requested index, except that index 1 gives 2: index 4
    // gives capacity 6, and index 20 gives 30.
    std::size_t capacity = index == 1 ? 2 : index + index / 2;
    items_.resize(capacity);  // new slots hold the shared empty string
}

SharedString& PtrArray::at(std::size_t i) {
    growFor(i);
    if (i >= count_) count_ = i + 1;
    return items_[i];
}

void PtrArray::append(SharedString s) { at(count_) = std::move(s); }

void PtrArray::insert(std::ptrdiff_t i, SharedString s) {
    std::size_t pos = i < 0 ? 0 : std::min(std::size_t(i), count_);
    growFor(count_);
    for (std::size_t j = count_; j > pos; --j) items_[j] = std::move(items_[j - 1]);
    items_[pos] = std::move(s);
    ++count_;
}

std::size_t StringTable::find(std::uint32_t hash, std::string_view text) const {
    const std::size_t mask = slots_.size() - 1;
    // Linear probing stops at a matching entry or at the first empty slot, which always exists
    // because claim() keeps the table at most half full. The mask needs a power-of-two size, which
    // bit_ceil and doubling keep.
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        const Slot& s = slots_[i];
        if (s.index == 0 || (s.hash == hash && items_[s.index - 1].view() == text)) return i;
    }
}

void StringTable::claim(std::size_t slot, std::uint32_t hash, std::size_t index) {
    // Rehashes when this entry would make the table more than half full; the slot from find() is
    // then stale, so the new text's slot is found again by probing for the first empty one.
    if ((used_ + 1) * 2 > slots_.size()) {
        std::vector<Slot> old(std::max<std::size_t>(64, slots_.size() * 2));
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (s.index == 0) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].index != 0) i = (i + 1) & mask;
            slots_[i] = s;
        }
        slot = hash & mask;
        while (slots_[slot].index != 0) slot = (slot + 1) & mask;
    }
    slots_[slot] = Slot{hash, std::uint32_t(index + 1)};
    ++used_;
}

std::size_t StringTable::internIndex(std::string_view text) {
    // The slots are sized lazily from the array's capacity: a table built with capacity 750 gets
    // 2048 slots.
    if (slots_.empty()) slots_.resize(std::bit_ceil(std::max<std::size_t>(64, 2 * items_.capacity())));
    const std::uint32_t hash = hashText(text);
    const std::size_t slot = find(hash, text);
    if (slots_[slot].index != 0) return slots_[slot].index - 1;
    const std::size_t index = items_.count();
    items_.append(SharedString(text));
    claim(slot, hash, index);
    return index;
}

void StringTable::reach(std::size_t i) {
    const std::size_t oldCount = items_.count();
    if (i < oldCount) return;
    (void)items_.at(i);
    // The first of the new empty strings is where "" is first found, unless
    // it was there before.
    if (slots_.empty()) slots_.resize(std::bit_ceil(std::max<std::size_t>(64, 2 * items_.capacity())));
    const std::uint32_t hash = hashText(std::string_view());
    const std::size_t slot = find(hash, std::string_view());
    // Only the first new empty string gets a slot, and only if "" has none yet, so intern("")
    // returns the lowest index holding "": after at(5) on two elements, that is index 2.
    if (slots_[slot].index == 0) claim(slot, hash, oldCount);
}

}  // namespace quib
