// Threads of a newsgroup and the lines of the article list, apart from the
// screen: reading the overview file into threads, choosing the articles a
// visit shows and marking how each one is drawn, and the line layout.
// Used by the article list screen and its tests; not part of news.h.
#pragma once

#include <cstdint>
#include <memory>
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

// Objects of one kind made one after another and freed together: stored
// in chunks of kChunk, so that addresses never move and a hundred thousand
// of them cost a hundred allocations.  Indexed in order of creation.
template <typename T>
class Pool {
  public:
    template <typename... Args>
    T& emplace(Args&&... args) {
        if (size_ % kChunk == 0) chunks_.emplace_back().reserve(kChunk);
        ++size_;
        return chunks_.back().emplace_back(std::forward<Args>(args)...);
    }
    T& operator[](std::size_t i) { return chunks_[i / kChunk][i % kChunk]; }
    const T& operator[](std::size_t i) const { return chunks_[i / kChunk][i % kChunk]; }
    std::size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

  private:
    static constexpr std::size_t kChunk = 1024;
    std::vector<std::vector<T>> chunks_;  // each reserved once, never grown past kChunk
    std::size_t size_ = 0;
};

// The articles of one subject inside a thread, in reply order: a parent
// before its replies, a reply right after the article it answers.  Chained
// through MessageSummary::next; the thread list owns the summaries.
struct SubjectGroup {
    SubjectGroup* next = nullptr;  // the thread's next subject group
    SharedString subject;
    MessageSummary* first = nullptr;
    std::uint32_t subjectKey = 0;  // the builder's number for the subject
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
    Pool<SubjectGroup> groups;
    Pool<Thread> threads;  // in order of creation
    std::size_t summaryCount = 0;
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
