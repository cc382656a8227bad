// Thread building.  Each overview record finds its thread through, in
// order: the first of its References words already seen as a Message-ID
// (of an article or of a reference), its own Message-ID (an earlier article
// referred to it), its subject.  Every record puts its own Message-ID and
// every References word into the Message-ID table, so a missing parent
// still joins the articles that name it.  Inside a thread the articles of
// one subject form a group in reply order.
//
// The Message-ID table is the hot spot: a group of a hundred thousand
// articles probes it half a million times, mostly at places no cache
// holds.  So each key is hashed once per record, records are read two
// ahead of the one being threaded and the slots of their keys asked for
// then, so that they have arrived when they are looked at, and a slot
// holds only a hash, a thread number and the key's block.  The
// table keeps each distinct text once, in the visit's arena, and the
// summaries borrow those blocks: the reply order then compares
// Message-IDs by address.
#include "reader/news/threads.h"

#include <algorithm>
#include <bit>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <utility>

namespace quib {

namespace {

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Threads in the tables: their index in the thread list plus one; 0 is none.
using ThreadNumber = std::uint32_t;

// Texts to numbers for one build, each text stored once in an arena.  For
// Message-IDs, References words and the few other texts the reply order
// compares, the number is the thread that last put it (or 0: a text that
// is only compared).  A record's keys are looked up in three steps:
// reserve() room for all of them, so that no slot moves while the record
// is handled; prefetch() each slot; find() each.  add() then stores the
// keys that are new.
class TextMap {
  public:
    // Each key's block has header zeroed bytes before it (TextArena::store).
    explicit TextMap(std::size_t expectedKeys, std::size_t header = 0) : header_(header) {
        allocate(std::bit_ceil(std::max<std::size_t>(kMinSlots, expectedKeys + expectedKeys / 2)));
    }

    void reserve(std::size_t more) {
        if ((used_ + more) * 10 > (mask_ + 1) * 7) grow();
    }
    void prefetch(std::uint32_t hash) const { __builtin_prefetch(&slots_[hash & mask_]); }
    // The slot holding key, or the empty slot where it would go.
    std::size_t find(std::uint32_t hash, std::string_view key) const {
        const std::size_t mask = mask_;
        for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
            const Slot& s = slots_[i];
            if (!s.block) return i;
            if (s.hash == hash && TextArena::view(s.block) == key) return i;
        }
    }
    std::uint32_t value(std::size_t slot) const { return slots_[slot].value; }
    const char* block(std::size_t slot) const { return slots_[slot].block; }
    void setValue(std::size_t slot, std::uint32_t value) { slots_[slot].value = value; }

    // Stores key, found at slot since the last reserve(), unless it is
    // there already; a key added meanwhile may have taken that slot, and
    // then the key is looked up again.  The slot that holds it.
    std::size_t add(std::size_t slot, std::uint32_t hash, std::string_view key, TextArena& arena) {
        if (const Slot& s = slots_[slot]; s.block) {
            if (s.hash == hash && TextArena::view(s.block) == key) return slot;
            slot = find(hash, key);
            if (slots_[slot].block) return slot;
        }
        slots_[slot] = Slot{hash, 0, arena.store(key, header_)};
        ++used_;
        return slot;
    }

  private:
    static constexpr std::size_t kMinSlots = 1024;  // a power of two
    struct Slot {
        std::uint32_t hash = 0;
        std::uint32_t value = 0;
        const char* block = nullptr;  // null: empty
    };
    // Empty slots, count a power of two, in a block of their own: a large
    // table gets huge pages.
    void allocate(std::size_t count) {
        slots_.reset(static_cast<Slot*>(allocateBlock(count * sizeof(Slot))));
        std::memset(static_cast<void*>(slots_.get()), 0, count * sizeof(Slot));
        mask_ = count - 1;
    }
    void grow() {
        std::unique_ptr<Slot[], BlockDeleter> old = std::move(slots_);
        const std::size_t oldCount = mask_ + 1;
        allocate(oldCount * 2);
        for (std::size_t j = 0; j < oldCount; ++j) {
            const Slot& s = old[j];
            if (!s.block) continue;
            std::size_t i = s.hash & mask_;
            while (slots_[i].block) i = (i + 1) & mask_;
            slots_[i] = s;
        }
    }

    std::unique_ptr<Slot[], BlockDeleter> slots_;
    std::size_t mask_ = 0;
    std::size_t used_ = 0;
    std::size_t header_;
};

// Maps subjects to threads while a group is read.  Subjects that equal
// each other without a join of truncated subjects are exactly those with
// one canonical form (ASCII letters lower-cased, white-space runs one
// blank).  Each distinct canonical form gets a number, worked out once per
// subject of the overview file's table, and the numbers index the
// threads.  With truncated subjects joining, equality is no longer an
// equivalence: the subjects are kept in 97 buckets by their first two
// letters, each searched from the most recently stored, and the first
// equal one answers.
class SubjectTable {
  public:
    explicit SubjectTable(int joinTruncated) : join_(joinTruncated), canonical_(0) {
        if (join_ != 0) buckets_.resize(kSubjectBuckets);
    }

    // The number of the subject's canonical form, for the subject at
    // tableIndex in the overview reader's table (OverviewReader::kNoIndex:
    // the empty text outside it).  0 when truncated subjects join.
    std::uint32_t key(std::size_t tableIndex, std::string_view subject) {
        if (join_ != 0) return 0;
        std::uint32_t* known = &noIndexKey_;
        if (tableIndex != OverviewReader::kNoIndex) {
            if (tableIndex >= keys_.size()) keys_.resize(tableIndex + 1, 0);
            known = &keys_[tableIndex];
        }
        if (*known == 0) {
            const std::string_view form = canonical(subject);
            const std::uint32_t hash = hashText(form);
            canonical_.reserve(1);
            std::size_t slot = canonical_.find(hash, form);
            if (canonical_.value(slot) == 0) {
                threads_.push_back(0);
                slot = canonical_.add(slot, hash, form, forms_);
                canonical_.setValue(slot, std::uint32_t(threads_.size()));
            }
            *known = canonical_.value(slot);
        }
        return *known;
    }
    // Whether a subject group holds the subject with this key.
    bool holds(const SubjectGroup& group, std::uint32_t key, std::string_view subject) const {
        return join_ == 0 ? group.subjectKey == key : subjectsEqual(group.subject.view(), subject, join_);
    }

    ThreadNumber get(std::uint32_t key, std::string_view subject) const {
        if (join_ == 0) return threads_[key - 1];
        const Bucket& b = buckets_[bucketOf(subject)];
        for (auto it = b.rbegin(); it != b.rend(); ++it)
            if (subjectsEqual(it->first.view(), subject, join_)) return it->second;
        return 0;
    }
    void put(std::uint32_t key, const SharedString& subject, ThreadNumber thread) {
        if (join_ == 0) {
            threads_[key - 1] = thread;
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
    using Bucket = std::vector<std::pair<SharedString, ThreadNumber>>;

    static std::size_t bucketOf(std::string_view subject) {
        std::size_t h = 0;
        if (!subject.empty()) h += lowerAscii(std::uint8_t(subject[0]));
        if (subject.size() > 1) h += lowerAscii(std::uint8_t(subject[1]));
        return h % kSubjectBuckets;
    }

    std::string_view canonical(std::string_view subject) {
        form_.clear();
        for (std::size_t i = 0; i < subject.size();) {
            unsigned char c = subject[i];
            if (isBlank(c)) {
                form_ += ' ';
                while (i < subject.size() && isBlank(std::uint8_t(subject[i]))) ++i;
                continue;
            }
            form_ += char(lowerAscii(c));
            ++i;
        }
        return form_;
    }

    int join_;
    TextArena forms_;
    TextMap canonical_;                // canonical form -> key
    std::vector<std::uint32_t> keys_;  // overview table index -> key, 0 not yet known
    std::uint32_t noIndexKey_ = 0;
    std::vector<ThreadNumber> threads_;  // key - 1 -> thread
    std::vector<Bucket> buckets_;
    std::string form_;
};

// The position of the first blank or tab of text at or after i, or its
// size.  Eight bytes at a time: a References line is mostly long words.
std::size_t findSeparator(std::string_view text, std::size_t i) {
    constexpr std::uint64_t kOnes = 0x0101010101010101, kHigh = 0x8080808080808080;
    // High bit set in the lowest zero byte (bytes above it may be wrong).
    auto zeroBytes = [](std::uint64_t x) { return (x - kOnes) & ~x & kHigh; };
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t w;
        std::memcpy(&w, text.data() + i, 8);
        if (const std::uint64_t m = zeroBytes(w ^ (kOnes * ' ')) | zeroBytes(w ^ (kOnes * '\t')))
            return i + std::size_t(std::countr_zero(m) / 8);
    }
    while (i < text.size() && text[i] != ' ' && text[i] != '\t') ++i;
    return i;
}

// Calls f on each blank- or tab-separated word.
template <typename F>
void forEachWord(std::string_view text, F f) {
    std::size_t i = 0;
    while (i < text.size()) {
        while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
        const std::size_t start = i;
        i = findSeparator(text, i);
        if (i > start && f(text.substr(start, i - start))) return;
    }
}

// Who has a Message-ID, kept in the header of its block in the Message-ID
// table: the summary (its index in the thread list plus one; 0 none yet,
// kMany more than one) and that summary's subject group.
struct IdOwner {
    static constexpr std::uint32_t kMany = UINT32_MAX;
    std::uint32_t summary;
    std::uint32_t group;
};
IdOwner& ownerOf(const char* block) {
    return *reinterpret_cast<IdOwner*>(const_cast<char*>(block) - sizeof(IdOwner));
}

// Adds summary number s (the last made) to a subject group in reply
// order: before the summary whose parent it is, else right after the one
// it answers, else last.  The texts are the TextMap's blocks, so equal
// texts have equal addresses; id and parent are null when the summary has
// none.  idKnown says whether the Message-ID was in the table before this
// summary's record.
void addInReplyOrder(ThreadList& list, SubjectGroup& group, std::uint32_t s, const char* id, bool idKnown,
                     const char* parent) {
    std::vector<std::uint32_t>& next = list.replyNext;
    // A Message-ID new to the table is nobody's parent yet, so the first
    // summary the walk would stop at is the one that has the parent's
    // Message-ID; when only one has it, its block names it.
    if (!idKnown) {
        const IdOwner owner = parent ? ownerOf(parent - sizeof(std::uint32_t)) : IdOwner{0, 0};
        if (owner.summary != IdOwner::kMany) {
            if (owner.summary != 0 && owner.group == group.index) {
                const std::uint32_t after = owner.summary - 1;
                next[s] = next[after];  // s answers after
                next[after] = s;
                if (group.last == after) group.last = s;
            } else {
                next[s] = kNoSummary;
                (group.last != kNoSummary ? next[group.last] : group.first) = s;
                group.last = s;
            }
            return;
        }
    }
    next[s] = kNoSummary;
    std::uint32_t* link = &group.first;
    for (std::uint32_t p = group.first; p != kNoSummary; link = &next[p], p = next[p]) {
        const MessageSummary& ps = list.summaries[p];
        if (id && ps.references.data() == id) {
            next[s] = p;  // s is p's parent
            *link = s;
            return;
        }
        if (parent && ps.messageId.data() == parent) {
            next[s] = next[p];  // s answers p
            next[p] = s;
            if (next[s] == kNoSummary) group.last = s;
            return;
        }
    }
    *link = s;
    group.last = s;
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

namespace {

// A record read ahead of the one being threaded.  Its texts are copied out
// of the reader's buffer, which the next read may move; its keys are hashed
// and their slots asked for, so that they have arrived by the time the
// record's turn comes.
struct AheadRecord {
    struct Word {
        std::string_view text;
        std::uint32_t hash;
        std::size_t slot;
    };
    std::uint32_t number = 0;
    std::uint8_t flags = 0;
    std::size_t subjectIndex = 0;
    std::size_t authorIndex = 0;
    std::string texts;  // the Message-ID, then the References line
    std::string_view id, references;
    std::uint32_t idHash = 0;
    bool wholeLine = false;  // a References line that is not a single word is kept whole
    std::vector<Word> words;

    bool read(OverviewReader& reader, const TextMap& ids) {
        OverviewRecord record;
        if (!reader.nextRecord(record)) return false;
        number = record.number;
        flags = record.flags;
        subjectIndex = record.subjectIndex;
        authorIndex = record.authorIndex;
        texts.assign(record.messageId);
        texts.append(record.references);
        id = std::string_view(texts).substr(0, record.messageId.size());
        references = std::string_view(texts).substr(record.messageId.size());
        words.clear();
        forEachWord(references, [&](std::string_view word) {
            words.push_back(Word{word, hashText(word), 0});
            return false;
        });
        wholeLine =
            !references.empty() && (words.empty() || (words.size() == 1 && words[0].text != references));
        idHash = id.empty() ? 0 : hashText(id);
        for (const Word& w : words) ids.prefetch(w.hash);
        if (!id.empty()) ids.prefetch(idHash);
        // The summary takes a share of both texts: their use counts are
        // written then.
        __builtin_prefetch(record.subject->c_str(), 1);
        __builtin_prefetch(record.author->c_str(), 1);
        return true;
    }
};

// How many records are read ahead of the one being threaded.
constexpr std::size_t kReadAhead = 2;

}  // namespace

ThreadList buildThreads(nrcgroup& group, int joinTruncated) {
    ThreadList result;
    OverviewReader reader;
    if (result.opened = reader.open(group.overviewPath()); !result.opened.ok()) return result;
    // An overview record takes some 150 bytes and brings one or two new
    // Message-IDs (its own, a reference not seen yet).
    std::error_code ec;
    std::uintmax_t size = std::filesystem::file_size(group.overviewPath(), ec);
    const std::size_t expected = ec ? 0 : std::size_t(size / 100);
    TextMap ids(expected, sizeof(IdOwner));
    result.replyNext.reserve(expected);
    SubjectTable subjects(joinTruncated);
    const char* noId = result.texts.store("");
    const SharedString noText;
    auto textAt = [&](const StringTable& table, std::size_t index) -> const SharedString& {
        return index == OverviewReader::kNoIndex ? noText : table[index];
    };

    AheadRecord ahead[kReadAhead + 1];
    std::size_t head = 0, waiting = 0;
    bool more = true;
    std::uint32_t last = group.minArticleNum();
    for (;;) {
        while (more && waiting <= kReadAhead) {
            AheadRecord& next = ahead[(head + waiting) % (kReadAhead + 1)];
            more = next.read(reader, ids);
            if (!more) break;
            ++waiting;
            ++result.summaryCount;
            // Numbers without a record are articles that do not exist.  A
            // number past the header's range or below an earlier one is
            // damage and marks nothing: it would mark articles read that
            // have records after it.
            if (next.number > last && next.number <= group.maxArticleNum()) {
                if (next.number - last > 1) group.markRange(last + 1, next.number - 1);
                last = next.number;
            }
        }
        if (waiting == 0) break;
        AheadRecord& record = ahead[head];
        head = (head + 1) % (kReadAhead + 1);
        --waiting;

        const std::string_view id = record.id, references = record.references;
        std::vector<AheadRecord::Word>& words = record.words;
        const std::uint32_t idHash = record.idHash;
        // Prefetched slots stay useful unless this makes the table grow.
        ids.reserve(words.size() + 2);

        ThreadNumber thread = 0;
        for (AheadRecord::Word& w : words) {
            w.slot = ids.find(w.hash, w.text);
            if (thread == 0) thread = ids.value(w.slot);
        }
        std::size_t idSlot = 0;
        bool idKnown = false;
        if (!id.empty()) {
            idSlot = ids.find(idHash, id);
            idKnown = ids.block(idSlot) != nullptr;
            if (thread == 0) thread = ids.value(idSlot);
        }
        const SharedString& subject = textAt(reader.subjects(), record.subjectIndex);
        const std::uint32_t subjectKey = subjects.key(record.subjectIndex, subject.view());
        if (thread == 0) thread = subjects.get(subjectKey, subject.view());

        // The summary's texts are the map's blocks.  It keeps only the last
        // References word, its parent's Message-ID: the reply order needs
        // no more.
        MessageSummary& s = result.summaries.emplace();
        s.number = record.number;
        s.flags = record.flags;
        s.subject = subject;
        s.author = textAt(reader.authors(), record.authorIndex);
        if (!id.empty()) idSlot = ids.add(idSlot, idHash, id, result.texts);
        s.messageId = OptionalText::borrow(id.empty() ? noId : ids.block(idSlot));
        for (AheadRecord::Word& w : words) w.slot = ids.add(w.slot, w.hash, w.text, result.texts);
        if (record.wholeLine) {
            const std::uint32_t hash = hashText(references);
            const std::size_t slot = ids.add(ids.find(hash, references), hash, references, result.texts);
            s.references = OptionalText::borrow(ids.block(slot));
        } else if (!words.empty()) {
            s.references = OptionalText::borrow(ids.block(words.back().slot));
        }

        const char* idText = id.empty() ? nullptr : (*s.messageId).data();
        const char* parentText =
            words.empty() ? nullptr : TextArena::view(ids.block(words.back().slot)).data();
        SubjectGroup* target = nullptr;
        if (thread != 0) {
            Thread& t = result.threads[thread - 1];
            target = t.first;
            while (target && !subjects.holds(*target, subjectKey, s.subject.view())) target = target->next;
            if (!target) {
                target = &result.groups.emplace();
                target->subject = s.subject;
                target->subjectKey = subjectKey;
                target->index = std::uint32_t(result.groups.size() - 1);
                t.last->next = target;
                t.last = target;
            }
        } else {
            target = &result.groups.emplace();
            target->subject = s.subject;
            target->subjectKey = subjectKey;
            target->index = std::uint32_t(result.groups.size() - 1);
            result.threads.emplace(Thread{target, target});
            thread = ThreadNumber(result.threads.size());
        }
        const std::uint32_t index = std::uint32_t(result.summaries.size() - 1);
        result.replyNext.push_back(kNoSummary);
        addInReplyOrder(result, *target, index, idText, idKnown, parentText);

        if (!id.empty()) {
            ids.setValue(idSlot, thread);
            IdOwner& owner = ownerOf(ids.block(idSlot));
            owner.summary = owner.summary == 0 ? index + 1 : IdOwner::kMany;
            owner.group = target->index;
        }
        for (const AheadRecord::Word& w : words) ids.setValue(w.slot, thread);
        subjects.put(subjectKey, s.subject, thread);
    }
    return result;
}

std::vector<MessageSummary*> chooseShown(ThreadList& threads, nrcgroup& group, ShowMode mode) {
    // Thread order jumps about the file, so nearly every summary it comes
    // to is a cache miss.  The order is listed first, from the small reply
    // chains, so that each summary can be asked for well before its turn.
    enum : std::uint8_t { kStartsThread = 1, kStartsGroup = 2, kInFirstGroup = 4 };
    struct Step {
        std::uint32_t index;
        std::uint8_t where;
    };
    std::vector<Step> order;
    order.reserve(threads.summaryCount);
    for (std::size_t t = 0; t < threads.threads.size(); ++t) {
        std::uint8_t threadStart = kStartsThread, firstGroup = kInFirstGroup;
        for (SubjectGroup* g = threads.threads[t].first; g; g = g->next) {
            std::uint8_t groupStart = kStartsGroup;
            for (std::uint32_t i = g->first; i != kNoSummary; i = threads.replyNext[i]) {
                order.push_back(Step{i, std::uint8_t(threadStart | groupStart | firstGroup)});
                threadStart = groupStart = 0;
            }
            firstGroup = 0;
        }
    }

    constexpr std::size_t kAhead = 16;  // summaries asked for before their turn
    std::vector<MessageSummary*> shown;
    shown.reserve(threads.summaryCount);
    group.unread = 0;
    bool threadShown = false, groupShown = false;
    for (std::size_t k = 0; k < order.size(); ++k) {
        if (k + kAhead < order.size()) __builtin_prefetch(&threads.summaries[order[k + kAhead].index], 1);
        const Step step = order[k];
        if (step.where & kStartsThread) threadShown = false;
        if (step.where & kStartsGroup) groupShown = false;
        MessageSummary* s = &threads.summaries[step.index];
        bool read = group.isRead(*s);
        if (read && mode == ShowMode::Unread) continue;
        s->flags &= std::uint8_t(~kThreadBits);
        if (!threadShown) s->flags |= kFirstInThread;
        if (step.where & kInFirstGroup) s->flags |= kFirstSubjectGroup;
        if (groupShown) s->flags |= kSubjectShownBefore;
        threadShown = groupShown = true;
        s->status = read ? 'R' : ' ';
        if (!read) ++group.unread;
        shown.push_back(s);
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
