// Thread building.  Each overview record finds its thread through, in
// order: the first of its References words already seen as a Message-ID
// (of an article or of a reference), its own Message-ID (an earlier article
// referred to it), its subject.  Every record puts its own Message-ID and
// every References word into the Message-ID table, so a missing parent
// still joins the articles that name it.  Inside a thread the articles of
// one subject form a group in reply order.
#include "reader/news/threads.h"

#include <cstdio>
#include <unordered_map>
#include <utility>

namespace quib {

namespace {

bool isBlank(unsigned char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
unsigned char lowerAscii(unsigned char c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

// Maps Message-IDs and subjects to threads while a group is read.  A
// group of many thousand articles makes millions of lookups, so both maps
// are hashed over the whole key and grow with the group.  Subjects that
// equal each other without a join of truncated subjects are exactly those
// with one canonical form (ASCII letters lower-cased, white-space runs one
// blank), which is the key; with truncated subjects joining, equality is no
// longer an equivalence and every stored subject is compared in turn, the
// most recently stored first.
class ThreadTables {
  public:
    explicit ThreadTables(int joinTruncated) : join_(joinTruncated) {}

    Thread* byId(std::string_view id) const {
        auto it = ids_.find(id);
        return it == ids_.end() ? nullptr : it->second;
    }
    void putId(std::string_view id, Thread* thread) {
        auto it = ids_.find(id);
        if (it != ids_.end())
            it->second = thread;
        else
            ids_.emplace(std::string(id), thread);
    }

    Thread* bySubject(std::string_view subject) {
        if (join_ == 0) {
            canonical(subject);
            auto it = subjects_.find(std::string_view(key_));
            return it == subjects_.end() ? nullptr : it->second;
        }
        for (auto it = joined_.rbegin(); it != joined_.rend(); ++it)
            if (subjectsEqual(it->first.view(), subject, join_)) return it->second;
        return nullptr;
    }
    void putSubject(const SharedString& subject, Thread* thread) {
        if (join_ == 0) {
            canonical(subject.view());
            auto it = subjects_.find(std::string_view(key_));
            if (it != subjects_.end())
                it->second = thread;
            else
                subjects_.emplace(key_, thread);
            return;
        }
        for (auto it = joined_.rbegin(); it != joined_.rend(); ++it) {
            if (subjectsEqual(it->first.view(), subject.view(), join_)) {
                it->second = thread;
                return;
            }
        }
        joined_.emplace_back(subject, thread);
    }

  private:
    struct Hash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>()(s); }
    };
    using Map = std::unordered_map<std::string, Thread*, Hash, std::equal_to<>>;

    void canonical(std::string_view subject) {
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
    }

    int join_;
    Map ids_;
    Map subjects_;
    std::vector<std::pair<SharedString, Thread*>> joined_;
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

}  // namespace

SubjectGroup::~SubjectGroup() {
    while (first) {
        MessageSummary* next = first->next;
        delete first;
        first = next;
    }
}

void SubjectGroup::add(std::unique_ptr<MessageSummary> summary) {
    MessageSummary* s = summary.release();
    s->next = nullptr;
    std::string_view parent = s->references ? lastWord(*s->references) : std::string_view();
    const std::string_view id = s->messageId ? std::string_view(*s->messageId) : std::string_view();
    MessageSummary** link = &first;
    for (MessageSummary* p = first; p; link = &p->next, p = p->next) {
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
    ThreadTables tables(joinTruncated);

    std::uint32_t last = group.minArticleNum();
    while (std::optional<MessageSummary> record = reader.next()) {
        ++result.summaryCount;
        // Numbers without a record are articles that do not exist.
        if (record->number > last && record->number - last > 1) group.markRange(last + 1, record->number - 1);
        last = record->number;

        auto summary = std::make_unique<MessageSummary>(std::move(*record));
        Thread* thread = nullptr;
        if (summary->references) {
            forEachWord(*summary->references, [&](std::string_view word) {
                thread = tables.byId(word);
                return thread != nullptr;
            });
        }
        if (!thread && summary->messageId && !summary->messageId->empty())
            thread = tables.byId(*summary->messageId);
        if (!thread) thread = tables.bySubject(summary->subject.view());

        MessageSummary& s = *summary;
        if (thread) {
            SubjectGroup* target = nullptr;
            for (SubjectGroup& g : thread->groups) {
                if (subjectsEqual(g.subject.view(), s.subject.view(), joinTruncated)) {
                    target = &g;
                    break;
                }
            }
            if (!target) {
                auto g = std::make_unique<SubjectGroup>();
                g->subject = s.subject;
                target = g.get();
                thread->groups.append(std::move(g));
            }
            target->add(std::move(summary));
        } else {
            auto t = std::make_unique<Thread>();
            auto g = std::make_unique<SubjectGroup>();
            g->subject = s.subject;
            g->add(std::move(summary));
            t->groups.append(std::move(g));
            thread = t.get();
            result.threads.append(std::move(t));
        }

        if (s.messageId && !s.messageId->empty()) tables.putId(*s.messageId, thread);
        if (s.references) {
            forEachWord(*s.references, [&](std::string_view word) {
                tables.putId(word, thread);
                return false;
            });
            if (hasMoreThanOneWord(*s.references)) s.references = std::string(lastWord(*s.references));
        }
        tables.putSubject(s.subject, thread);
    }
    return result;
}

std::vector<MessageSummary*> chooseShown(ThreadList& threads, nrcgroup& group, ShowMode mode) {
    std::vector<MessageSummary*> shown;
    shown.reserve(threads.summaryCount);
    group.unread = 0;
    for (Thread& thread : threads.threads) {
        bool threadShown = false;
        bool firstGroup = true;
        for (SubjectGroup& g : thread.groups) {
            bool groupShown = false;
            for (MessageSummary* s = g.first; s; s = s->next) {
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
