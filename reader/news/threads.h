// Threads of a newsgroup and the lines of the article list, apart from the
// screen: reading the overview file into threads, choosing the articles a
// visit shows and marking how each one is drawn, and the line layout.
// Used by the article list screen and its tests; not part of news.h.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "reader/app/base/base.h"
#include "reader/store/store.h"

namespace quib {

// Thread drawing bits in MessageSummary::flags (bit 0 is kCrossPosted).
constexpr std::uint8_t kFirstInThread = 0x02;       // first shown article of its thread
constexpr std::uint8_t kFirstSubjectGroup = 0x04;   // in the thread's first subject group
constexpr std::uint8_t kSubjectShownBefore = 0x08;  // an earlier one of its subject group is shown
constexpr std::uint8_t kThreadBits = kFirstInThread | kFirstSubjectGroup | kSubjectShownBefore;

// Objects of one kind made one after another and freed together, indexed
// in order of creation.  They live in chunks that double from kFirstChunk
// objects up to one huge page (allocateBlock) and stay at that size, so
// that addresses never move, a hundred thousand summaries cost a dozen
// allocations, and most of them sit on huge pages.
template <typename T>
class Pool {
  public:
    Pool() = default;
    Pool(Pool&& other) noexcept : chunks_(std::move(other.chunks_)), size_(std::exchange(other.size_, 0)) {}
    Pool& operator=(Pool&& other) noexcept {
        if (this != &other) {
            clear();
            chunks_ = std::move(other.chunks_);
            size_ = std::exchange(other.size_, 0);
        }
        return *this;
    }
    ~Pool() { clear(); }

    template <typename... Args>
    T& emplace(Args&&... args) {
        const Place p = locate(size_);
        if (p.chunk == chunks_.size()) {
            const std::size_t bytes = p.chunk < kDoubling ? capacity(p.chunk) * sizeof(T) : kHugeBlockSize;
            chunks_.emplace_back(static_cast<T*>(allocateBlock(bytes)));
        }
        T* item = ::new (chunks_[p.chunk].get() + p.index) T(std::forward<Args>(args)...);
        ++size_;
        return *item;
    }
    T& operator[](std::size_t i) {
        const Place p = locate(i);
        return chunks_[p.chunk][p.index];
    }
    const T& operator[](std::size_t i) const {
        const Place p = locate(i);
        return chunks_[p.chunk][p.index];
    }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

  private:
    static_assert(alignof(T) <= alignof(std::max_align_t));
    static constexpr std::size_t kFirstChunk = 1024;  // a power of two
    static constexpr std::size_t kFullChunk = std::max<std::size_t>(1, kHugeBlockSize / sizeof(T));
    // Chunks 0 .. kDoubling - 1 hold kFirstChunk << c objects, the rest
    // kFullChunk each, from index kDoublingEnd on.
    static constexpr std::size_t kDoubling = std::bit_width(kFullChunk / kFirstChunk);
    static constexpr std::size_t kDoublingEnd = kFirstChunk * ((std::size_t(1) << kDoubling) - 1);
    struct Place {
        std::size_t chunk, index;
    };
    static constexpr std::size_t capacity(std::size_t chunk) {
        return chunk < kDoubling ? kFirstChunk << chunk : kFullChunk;
    }
    static Place locate(std::size_t i) {
        if (i >= kDoublingEnd)
            return {kDoubling + (i - kDoublingEnd) / kFullChunk, (i - kDoublingEnd) % kFullChunk};
        const std::size_t chunk = std::size_t(std::bit_width(i / kFirstChunk + 1)) - 1;
        return {chunk, i - kFirstChunk * ((std::size_t(1) << chunk) - 1)};
    }
    void clear() {
        for (std::size_t i = 0; i < size_; ++i) (*this)[i].~T();
        chunks_.clear();
        size_ = 0;
    }

    std::vector<std::unique_ptr<T[], BlockDeleter>> chunks_;
    std::size_t size_ = 0;
};

// No summary, in the chains of summary indexes below.
constexpr std::uint32_t kNoSummary = UINT32_MAX;

// The articles of one subject inside a thread, in reply order: a parent
// before its replies, a reply right after the article it answers.  Chained
// by their indexes in the thread list through ThreadList::replyNext, which
// is small enough to stay in the processor's caches where the summaries
// are not; the thread list owns the summaries.
struct SubjectGroup {
    SubjectGroup* next = nullptr;  // the thread's next subject group
    SharedString subject;
    std::uint32_t first = kNoSummary;
    std::uint32_t last = kNoSummary;
    std::uint32_t subjectKey = 0;  // the builder's number for the subject
    std::uint32_t index = 0;       // in ThreadList::groups
};

// The subject groups of one thread, chained in order of creation.
struct Thread {
    SubjectGroup* first = nullptr;
    SubjectGroup* last = nullptr;
};

struct ThreadList {
    // The Message-IDs and References of the summaries, freed with them.
    TextArena texts;
    Pool<MessageSummary> summaries;  // every summary of the group, in file order
    // By summary index: the next summary of its subject group.
    std::vector<std::uint32_t> replyNext;
    Pool<SubjectGroup> groups;
    Pool<Thread> threads;  // in order of creation
    std::size_t summaryCount = 0;
    Status opened;  // why the overview file could not be opened, if it could not
};

// Subject equality of the thread builder: ASCII letters without regard to
// case, every run of white space as one blank, bytes of 128 and above
// exactly.  When one subject ends first they are equal only when
// joinTruncated is not 0 and at least that many characters of the second
// were matched.
bool subjectsEqual(std::string_view first, std::string_view second, int joinTruncated);

// Reads the group's overview file (an unopenable file gives no threads) and
// builds its threads.  Article numbers between records have no article and
// are marked read in the group as they are passed.
ThreadList buildThreads(nrcgroup& group, int joinTruncated);

enum class ShowMode { Unread, All };

// The articles a visit shows, in thread order, with their thread bits and
// status letters ('R' read, ' ' unread) set; the group's unread count
// becomes the number of unread ones among them.  Read articles are left
// out with ShowMode::Unread.
std::vector<MessageSummary*> chooseShown(ThreadList& threads, nrcgroup& group, ShowMode mode);

// A subject cut to width characters: its start, "...", and its last two
// words when they begin after the middle.
std::string shortenSubject(std::string_view subject, int width);

// The list line of a shown summary: subject column of subjectWidth
// characters, separator, author in 18, separator, status letter.  Subject
// and author go through the display table of the character set.
std::string formatArticleLine(const MessageSummary& summary, int subjectWidth, char separator,
                              Charset charset);

}  // namespace quib
