// Thread building.  Each overview record finds its thread through, in
// order: the first of its References words already seen as a Message-ID
// (of an article or of a reference), its own Message-ID (an earlier article
// referred to it), its subject.  Every record puts its own Message-ID and
// every References word into the Message-ID table, so a missing parent
// still joins the articles that name it.  Inside a thread the articles of
// one subject form a group in reply order.
#include "reader/news/threads.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <utility>

namespace quib {

namespace {

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// A map from text keys to threads for one build: open addressing over
// whole-key hashes, keys copied into large blocks.  A group of a hundred
// thousand articles makes several hundred thousand entries and lookups;
// a node and a key allocation per entry would cost more than the rest of
// the build.
class KeyMap {
  public:
    // Room for about `expected` keys before the first growth.
    explicit KeyMap(std::size_t expected = 0)
        : slots_(std::bit_ceil(std::max(kInitialSlots, expected * 2))) {}

    Thread* get(std::string_view key) const {
        const Slot& s = slots_[find(std::hash<std::string_view>()(key), key)];
        return s.key ? s.value : nullptr;
    }
    // Replaces the value of an equal key.
    void put(std::string_view key, Thread* value) {
        std::size_t hash = std::hash<std::string_view>()(key);
        Slot* s = &slots_[find(hash, key)];
        if (s->key) {
            s->value = value;
            return;
        }
        if ((used_ + 1) * 2 > slots_.size()) {
            grow();
            s = &slots_[find(hash, key)];
        }
        *s = Slot{hash, copy(key), std::uint32_t(key.size()), value};
        ++used_;
    }

  private:
    static constexpr std::size_t kInitialSlots = 1024;  // a power of two
    static constexpr std::size_t kBlockSize = 64 * 1024;
    struct Slot {
        std::size_t hash = 0;
        const char* key = nullptr;  // null: empty
        std::uint32_t size = 0;
        Thread* value = nullptr;
    };

    // The slot holding key, or the empty slot where it would go.
    std::size_t find(std::size_t hash, std::string_view key) const {
        const std::size_t mask = slots_.size() - 1;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.key) return i;
            if (s.hash == hash && s.size == key.size() && std::memcmp(s.key, key.data(), key.size()) == 0)
                return i;
        }
    }
    void grow() {
        std::vector<Slot> old(slots_.size() * 2);
        old.swap(slots_);
        const std::size_t mask = slots_.size() - 1;
        for (const Slot& s : old) {
            if (!s.key) continue;
            std::size_t i = s.hash & mask;
            while (slots_[i].key) i = (i + 1) & mask;
            slots_[i] = s;
        }
    }
    const char* copy(std::string_view key) {
        if (next_ == nullptr || key.size() > left_) {
            std::size_t size = std::max(kBlockSize, key.size() + 1);
            blocks_.push_back(std::make_unique<char[]>(size));
            next_ = blocks_.back().get();
            left_ = size;
        }
        char* at = next_;
        std::memcpy(at, key.data(), key.size());
        next_ += key.size();
        left_ -= key.size();
        return at;
    }

    std::vector<Slot> slots_;
    std::size_t used_ = 0;
    std::vector<std::unique_ptr<char[]>> blocks_;
    char* next_ = nullptr;
    std::size_t left_ = 0;
};

// Maps Message-IDs and subjects to threads while a group is read.
// Subjects that equal each other without a join of truncated subjects are
// exactly those with one canonical form (ASCII letters lower-cased,
// white-space runs one blank), which is their key.  With truncated
// subjects joining, equality is no longer an equivalence: the subjects are
// kept in 97 buckets by their first two letters, each searched from the
// most recently stored, and the first equal one answers.
class ThreadTables {
  public:
    ThreadTables(int joinTruncated, std::size_t expectedIds)
        : join_(joinTruncated), ids_(expectedIds), subjects_(expectedIds / 4) {
        if (join_ != 0) buckets_.resize(kSubjectBuckets);
    }

    Thread* byId(std::string_view id) const { return ids_.get(id); }
    void putId(std::string_view id, Thread* thread) { ids_.put(id, thread); }

    Thread* bySubject(std::string_view subject) {
        if (join_ == 0) return subjects_.get(canonical(subject));
        const Bucket& b = buckets_[bucketOf(subject)];
        for (auto it = b.rbegin(); it != b.rend(); ++it)
            if (subjectsEqual(it->first.view(), subject, join_)) return it->second;
        return nullptr;
    }
    void putSubject(const SharedString& subject, Thread* thread) {
        if (join_ == 0) {
            subjects_.put(canonical(subject.view()), thread);
            return;
        }
        Bucket& b = buckets_[bucketOf(subject.view())];
        for (auto it = b.rbegin(); it != b.rend(); ++it) {
            if (subjectsEqual(it->first.view(), subject.view(), join_)) {
                it->second = thread;
                return;
            }
        }
        b.emplace_back(subject, thread);
    }

  private:
    static constexpr std::size_t kSubjectBuckets = 97;
    using Bucket = std::vector<std::pair<SharedString, Thread*>>;

    static std::size_t bucketOf(std::string_view subject) {
        std::size_t h = 0;
        if (!subject.empty()) h += lowerAscii(std::uint8_t(subject[0]));
        if (subject.size() > 1) h += lowerAscii(std::uint8_t(subject[1]));
        return h % kSubjectBuckets;
    }

    std::string_view canonical(std::string_view subject) {
        key_.clear();
        for (std::size_t i = 0; i < subject.size();) {
            unsigned char c = subject[i];
            if (isBlank(c)) {
                key_ += ' ';
                while (i < subject.size() && isBlank(std::uint8_t(subject[i]))) ++i;
                continue;
            }
            key_ += char(lowerAscii(c));
            ++i;
        }
        return key_;
    }

    int join_;
    KeyMap ids_;
    KeyMap subjects_;
    std::vector<Bucket> buckets_;
    std::string key_;
};

// Calls f on each blank- or tab-separated word.
template <typename F>
void forEachWord(std::string_view text, F f) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        std::size_t start = i;
        while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
        if (i > start && f(text.substr(start, i - start))) return;
    }
}

std::string_view lastWord(std::string_view text) {
    std::string_view last;
    forEachWord(text, [&](std::string_view w) {
        last = w;
        return false;
    });
    return last;
}

bool hasMoreThanOneWord(std::string_view text) {
    int words = 0;
    forEachWord(text, [&](std::string_view) { return ++words > 1; });
    return words > 1;
}

// Adds a summary to a subject group in reply order.
void addInReplyOrder(SubjectGroup& group, MessageSummary& summary) {
    MessageSummary* s = &summary;
    s->next = nullptr;
    std::string_view parent = s->references ? lastWord(*s->references) : std::string_view();
    const std::string_view id = *s->messageId;
    MessageSummary** link = &group.first;
    for (MessageSummary* p = group.first; p; link = &p->next, p = p->next) {
        if (!id.empty() && p->references && *p->references == id) {
            s->next = p;  // s is p's parent
            *link = s;
            return;
        }
        if (!parent.empty() && p->messageId && *p->messageId == parent) {
            s->next = p->next;  // s answers p
            p->next = s;
            return;
        }
    }
    *link = s;
}

}  // namespace

bool subjectsEqual(std::string_view first, std::string_view second, int joinTruncated) {
    std::size_t i = 0, j = 0;
    int matched = 0;  // characters of the second subject
    while (i < first.size() && j < second.size()) {
        unsigned char a = first[i], b = second[j];
        if (isBlank(a) || isBlank(b)) {
            if (!isBlank(a) || !isBlank(b)) return false;
            while (i < first.size() && isBlank(std::uint8_t(first[i]))) ++i;
            while (j < second.size() && isBlank(std::uint8_t(second[j]))) ++j, ++matched;
            continue;
        }
        if (a < 128 && b < 128 ? lowerAscii(a) != lowerAscii(b) : a != b) return false;
        ++i, ++j, ++matched;
    }
    if (i == first.size() && j == second.size()) return true;
    return joinTruncated != 0 && matched >= joinTruncated;
}

ThreadList buildThreads(nrcgroup& group, int joinTruncated) {
    ThreadList result;
    OverviewReader reader;
    if (!reader.open(group.overviewPath()).ok()) return result;
    // An overview record takes some 150 bytes and brings one or two new
    // Message-IDs (its own, a reference not seen yet).
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(group.overviewPath(), ec);
    ThreadTables tables(joinTruncated, ec ? 0 : std::size_t(size / 100));

    std::uint32_t last = group.minArticleNum();
    OverviewRecord record;
    while (reader.nextRecord(record)) {
        ++result.summaryCount;
        // Numbers without a record are articles that do not exist.
        if (record.number > last && record.number - last > 1) group.markRange(last + 1, record.number - 1);
        last = record.number;

        MessageSummary& s = result.summaries.emplace();
        s.number = record.number;
        s.flags = record.flags;
        s.subject = *record.subject;
        s.author = *record.author;
        s.messageId = OptionalText::borrow(result.texts.store(record.messageId));
        // A summary keeps only the last References word, its parent's
        // Message-ID; the reply order needs no more.
        const std::string_view references = record.references;
        if (!references.empty()) {
            s.references = OptionalText::borrow(
                result.texts.store(hasMoreThanOneWord(references) ? lastWord(references) : references));
        }
        Thread* thread = nullptr;
        forEachWord(references, [&](std::string_view word) {
            thread = tables.byId(word);
            return thread != nullptr;
        });
        if (!thread && !s.messageId->empty()) thread = tables.byId(*s.messageId);
        if (!thread) thread = tables.bySubject(s.subject.view());

        if (thread) {
            SubjectGroup* target = thread->first;
            while (target && !subjectsEqual(target->subject.view(), s.subject.view(), joinTruncated))
                target = target->next;
            if (!target) {
                target = &result.groups.emplace();
                target->subject = s.subject;
                thread->last->next = target;
                thread->last = target;
            }
            addInReplyOrder(*target, s);
        } else {
            SubjectGroup& g = result.groups.emplace();
            g.subject = s.subject;
            addInReplyOrder(g, s);
            thread = &result.threads.emplace(Thread{&g, &g});
        }

        if (!s.messageId->empty()) tables.putId(*s.messageId, thread);
        forEachWord(references, [&](std::string_view word) {
            tables.putId(word, thread);
            return false;
        });
        tables.putSubject(s.subject, thread);
    }
    return result;
}

std::vector<MessageSummary*> chooseShown(ThreadList& threads, nrcgroup& group, ShowMode mode) {
    std::vector<MessageSummary*> shown;
    shown.reserve(threads.summaryCount);
    group.unread = 0;
    for (std::size_t t = 0; t < threads.threads.size(); ++t) {
        bool threadShown = false;
        bool firstGroup = true;
        for (SubjectGroup* g = threads.threads[t].first; g; g = g->next) {
            bool groupShown = false;
            for (MessageSummary* s = g->first; s; s = s->next) {
                bool read = group.isRead(*s);
                if (read && mode == ShowMode::Unread) continue;
                s->flags &= std::uint8_t(~kThreadBits);
                if (!threadShown) s->flags |= kFirstInThread;
                if (firstGroup) s->flags |= kFirstSubjectGroup;
                if (groupShown) s->flags |= kSubjectShownBefore;
                threadShown = groupShown = true;
                s->status = read ? 'R' : ' ';
                if (!read) ++group.unread;
                shown.push_back(s);
            }
            firstGroup = false;
        }
    }
    return shown;
}

std::string shortenSubject(std::string_view subject, int width) {
    if (width < 0) width = 0;
    const int length = int(subject.size());
    if (length <= width) return std::string(subject);
    // Too narrow for "..." and anything around it.
    if (width < 4) return std::string(subject.substr(0, std::size_t(width)));
    const int drop = length - width + 3;
    const int cut = length / 2 + drop / 2;
    int tail = cut;
    int blanks = 0;
    for (int i = length - 1; i > cut; --i) {
        if (subject[std::size_t(i)] == ' ' && ++blanks == 2) {
            tail = i + 1;
            break;
        }
    }
    std::string out(subject.substr(0, std::size_t(tail - drop)));
    out += "...";
    out += subject.substr(std::size_t(tail));
    return out;
}

std::string formatArticleLine(const MessageSummary& summary, int subjectWidth, char separator,
                              Charset charset) {
    const int w = subjectWidth < 1 ? 1 : subjectWidth;
    std::string subject;
    if (summary.flags & kFirstSubjectGroup) {
        subject = (summary.flags & kFirstInThread) ? shortenSubject(summary.subject.view(), w) : ".";
    } else {
        subject = ">";
        subject +=
            (summary.flags & kSubjectShownBefore) ? "." : shortenSubject(summary.subject.view(), w - 1);
    }
    subject.resize(std::size_t(w), ' ');
    std::string author(summary.author.view().substr(0, 18));
    author.resize(18, ' ');
    if (charset != Charset::None) {
        for (char& c : subject) c = char(toDisplay(charset, std::uint8_t(c)));
        for (char& c : author) c = char(toDisplay(charset, std::uint8_t(c)));
    }
    std::string line = subject;
    line += separator;
    line += author;
    line += separator;
    line += summary.status;
    return line;
}

}  // namespace quib
