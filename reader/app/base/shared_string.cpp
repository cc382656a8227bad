#include "reader/app/base/shared_string.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>
#include <ostream>

namespace quib {

// The shared empty string lives in static storage and holds one reference
// of its own, so its count never reaches zero and it is never freed.
SharedString::Block* SharedString::emptyBlock() {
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
    char* block = static_cast<char*>(::operator new(sizeof n + n));
    std::memcpy(block, &n, sizeof n);
    if (n) std::memcpy(block + sizeof n, text.data(), n);
    reset();
    block_ = block;
}

const char* TextArena::store(std::string_view text) {
    const std::uint32_t n = std::uint32_t(std::min<std::size_t>(text.size(), UINT32_MAX));
    // Blocks start on multiples of 4: even for OptionalText, and the
    // length word never straddles a cache line.
    const std::size_t size = (sizeof n + n + 3) & ~std::size_t(3);
    if (size > left_) {
        const std::size_t chunk = std::max(kChunkSize, size);
        chunks_.push_back(std::make_unique_for_overwrite<char[]>(chunk));
        next_ = chunks_.back().get();
        left_ = chunk;
    }
    char* block = next_;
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

std::size_t StringTable::internIndex(std::string_view text) {
    if (auto it = first_.find(text); it != first_.end()) return it->second;
    std::size_t index = items_.count();
    items_.append(SharedString(text));
    first_.emplace(items_[index].view(), index);
    return index;
}

void StringTable::reach(std::size_t i) {
    std::size_t oldCount = items_.count();
    if (i < oldCount) return;
    (void)items_.at(i);
    first_.emplace(std::string_view(), oldCount);  // kept only when "" is new
}

}  // namespace quib
