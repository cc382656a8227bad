#include "reader/store/overview.h"

#include <sys/file.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cerrno>
#include <charconv>
#include <cstring>

namespace quib {

namespace {
// Lines longer than this are cut; the rest of such a line is dropped.  No
// writer of the format makes lines anywhere near it.
constexpr std::size_t kMaxLine = 65536;
// An index past the end extends the table with empty strings, but not
// without bound: a damaged index far past the end just gives an empty text,
// and so do gaps once a file's gaps add up to this many strings (else a few
// damaged records could ask for gigabytes).
constexpr std::size_t kMaxIndexGap = 1 << 16;
// Large enough for a line of kMaxLine bytes and its newline.
constexpr std::size_t kReadBlock = 4 * kMaxLine;

// A bit for each newline among the 16 bytes at p, the first byte lowest.
unsigned newlineMask(const char* p) {
#if defined(__SSE2__)
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    return unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(bytes, _mm_set1_epi8('\n'))));
#else
    unsigned mask = 0;
    for (unsigned i = 0; i < 16; ++i) mask |= unsigned(p[i] == '\n') << i;
    return mask;
#endif
}

void appendLineText(std::string& out, std::string_view text) {
    const std::size_t at = out.size();
    out.append(text);
    out.push_back('\n');
    for (char *p = out.data() + at, *end = p + text.size(); p != end; ++p) {
        if (*p == '\n' || *p == '\r') *p = ' ';
    }
}
}  // namespace

OverviewReader::OverviewReader() = default;
OverviewReader::~OverviewReader() { close(); }

Status OverviewReader::open(const std::string& path) {
    close();
    file_ = std::fopen(path.c_str(), "rbe");
    if (!file_) {
        int err = errno;
        if (err == ENOENT) return Status::notFound(path + ": no such file");
        return Status::ioError(err, path);
    }
    std::setvbuf(file_, nullptr, _IOFBF, 1 << 16);
    while (::flock(fileno(file_), LOCK_SH | LOCK_NB) != 0) {
        if (errno == EINTR) continue;
        int err = errno;
        close();
        return Status::ioError(err, path + (err == EWOULDBLOCK ? ": in use by another program" : ": lock"));
    }
    unsigned char header[kOverviewHeaderSize];
    if (std::fread(header, 1, sizeof header, file_) != sizeof header) {
        const int err = std::ferror(file_) ? errno : 0;  // a directory, say
        close();
        if (err != 0) return Status::ioError(err, path);
        return Status::corrupt(path + ": shorter than its header");
    }
    range_ = decodeOverviewHeader(header);
    gapStrings_ = 0;
    subjects_ = StringTable(750);
    authors_ = StringTable(750);
    return Status();
}

void OverviewReader::close() {
    if (file_) std::fclose(file_);
    file_ = nullptr;
    pos_ = end_ = 0;
}

// Moves the unread bytes to the front and reads more after them; false
// when nothing more could be read.
bool OverviewReader::fill() {
    if (!buf_) buf_ = std::make_unique_for_overwrite<char[]>(kReadBlock);
    if (pos_ > 0) {
        std::memmove(buf_.get(), buf_.get() + pos_, end_ - pos_);
        end_ -= pos_;
        pos_ = 0;
    }
    if (end_ == kReadBlock) return false;
    std::size_t got = std::fread(buf_.get() + end_, 1, kReadBlock - end_, file_);
    end_ += got;
    return got > 0;
}

// One line without its newline, valid until the next read; false at the
// end of the file before a newline (a record cut short).
bool OverviewReader::readLine(std::string_view& line) {
    for (std::size_t searched = pos_;;) {
        if (const void* nl = std::memchr(buf_.get() + searched, '\n', end_ - searched)) {
            const std::size_t at = std::size_t(static_cast<const char*>(nl) - buf_.get());
            line = std::string_view(buf_.get() + pos_, std::min(at - pos_, kMaxLine));
            pos_ = at + 1;
            return true;
        }
        if (end_ - pos_ >= kMaxLine) break;
        searched = end_ - pos_;
        if (!fill()) return false;
    }
    // Too long: the first kMaxLine bytes, the rest up to the newline dropped.
    line_.assign(buf_.get() + pos_, kMaxLine);
    pos_ = end_;
    for (;;) {
        if (!fill()) return false;
        if (const void* nl = std::memchr(buf_.get() + pos_, '\n', end_ - pos_)) {
            pos_ = std::size_t(static_cast<const char*>(nl) - buf_.get()) + 1;
            line = line_;
            return true;
        }
        pos_ = end_;
    }
}

// The table index a subject or author line names: a text after a blank is
// interned, digits are an index (one past the end extends the table).
std::size_t OverviewReader::textIndex(StringTable& table, std::string_view line) {
    if (!line.empty() && line[0] == ' ') return table.internIndex(line.substr(1));
    std::size_t index = 0;
    for (char c : line) {
        if (c < '0' || c > '9') break;
        index = index * 10 + std::size_t(c - '0');
        if (index > table.count() + kMaxIndexGap) break;
    }
    if (index >= table.count() + kMaxIndexGap) return kNoIndex;
    if (index > table.count()) {
        const std::size_t gap = index - table.count();
        if (gap > kMaxIndexGap - gapStrings_) return kNoIndex;
        gapStrings_ += gap;
    }
    table.reach(index);
    return index;
}

const SharedString* OverviewReader::textAt(const StringTable& table, std::size_t index) const {
    return index == kNoIndex ? &empty_ : &table[index];
}

// Whether the whole record at pos_ is in the buffer; if so, where each of
// its four lines ends.  One pass over the record finds all four: records
// are short, and a search per line cost more in setting out than in
// searching.
bool OverviewReader::findRecord(std::size_t (&lineEnds)[4]) const {
    constexpr std::size_t kHead = 5;
    if (end_ - pos_ < kHead) return false;
    const char* const buf = buf_.get();
    std::size_t found = 0;
    std::size_t i = pos_ + kHead;
    for (; end_ - i >= 16; i += 16) {
        for (unsigned m = newlineMask(buf + i); m != 0; m &= m - 1) {
            lineEnds[found] = i + std::size_t(std::countr_zero(m));
            if (++found == 4) return true;
        }
    }
    for (; i < end_; ++i) {
        if (buf[i] != '\n') continue;
        lineEnds[found] = i;
        if (++found == 4) return true;
    }
    return false;
}

// The slow road, for a record that does not fit the buffer or is cut short
// by the end of the file: line by line, each line kept where a later read
// cannot move it.
bool OverviewReader::readRecordByLines(OverviewRecord& record) {
    constexpr std::size_t kHead = 5;
    while (end_ - pos_ < kHead)
        if (!fill()) return false;
    const unsigned char* head = reinterpret_cast<const unsigned char*>(buf_.get() + pos_);
    record.number = getLe32(head);
    record.flags = head[4] & kCrossPosted;
    pos_ += kHead;
    std::string_view line;
    if (!readLine(line)) return false;
    record.subjectIndex = textIndex(subjects_, line);
    if (!readLine(line)) return false;
    record.authorIndex = textIndex(authors_, line);
    if (!readLine(line)) return false;
    messageId_.assign(line);
    if (!readLine(line)) return false;
    references_.assign(line);
    record.messageId = messageId_;
    record.references = references_;
    record.subject = textAt(subjects_, record.subjectIndex);
    record.author = textAt(authors_, record.authorIndex);
    return true;
}

bool OverviewReader::nextRecord(OverviewRecord& record) {
    if (!file_) return false;
    std::size_t lineEnds[4];
    if (!findRecord(lineEnds) && !(fill() && findRecord(lineEnds))) return readRecordByLines(record);
    // The whole record is buffered: its lines are read in place.
    const unsigned char* head = reinterpret_cast<const unsigned char*>(buf_.get() + pos_);
    record.number = getLe32(head);
    record.flags = head[4] & kCrossPosted;
    std::size_t from = pos_ + 5;
    std::string_view lines[4];
    for (int i = 0; i < 4; ++i) {
        lines[i] = std::string_view(buf_.get() + from, std::min(lineEnds[i] - from, kMaxLine));
        from = lineEnds[i] + 1;
    }
    pos_ = from;
    record.subjectIndex = textIndex(subjects_, lines[0]);
    record.authorIndex = textIndex(authors_, lines[1]);
    record.subject = textAt(subjects_, record.subjectIndex);
    record.author = textAt(authors_, record.authorIndex);
    record.messageId = lines[2];
    record.references = lines[3];
    return true;
}

std::optional<MessageSummary> OverviewReader::next() {
    OverviewRecord record;
    if (!nextRecord(record)) return std::nullopt;
    std::optional<MessageSummary> summary(std::in_place);
    summary->number = record.number;
    summary->flags = record.flags;
    summary->subject = *record.subject;
    summary->author = *record.author;
    summary->messageId = record.messageId;
    if (!record.references.empty()) summary->references = record.references;
    return summary;
}

OverviewEncoder::OverviewEncoder(const OverviewReader& readToEnd) {
    subjects_.seed(readToEnd.subjects());
    authors_.seed(readToEnd.authors());
}

namespace {
bool hasLineBreak(std::string_view text) {
    for (char c : text) {
        if (c == '\n' || c == '\r') return true;
    }
    return false;
}
}  // namespace

void OverviewEncoder::Table::seed(const StringTable& from) {
    arena.clear();
    starts.assign(1, 0);
    slots.assign(16, Slot());
    for (std::size_t i = 0; i < from.count(); ++i) add(from[i].view(), hashText(from[i].view()));
}

// The slot that holds text, or the empty slot where it would go.
OverviewEncoder::Table::Slot* OverviewEncoder::Table::find(std::string_view text, std::uint32_t hash) {
    const std::size_t mask = slots.size() - 1;
    for (std::size_t i = hash & mask;; i = (i + 1) & mask) {
        Slot& slot = slots[i];
        if (slot.index == 0) return &slot;
        if (slot.hash != hash) continue;
        const std::uint64_t start = starts[slot.index - 1], end = starts[slot.index];
        if (end - start == text.size() &&
            std::string_view(arena).substr(std::size_t(start), text.size()) == text)
            return &slot;
    }
}

void OverviewEncoder::Table::add(std::string_view text, std::uint32_t hash) {
    // Kept at most half full, so probes stay short and always end.
    if (starts.size() * 2 > slots.size()) {
        std::vector<Slot> old(std::max<std::size_t>(16, slots.size() * 2));
        old.swap(slots);
        const std::size_t mask = slots.size() - 1;
        for (const Slot& slot : old) {
            if (slot.index == 0) continue;
            std::size_t i = slot.hash & mask;
            while (slots[i].index != 0) i = (i + 1) & mask;
            slots[i] = slot;
        }
    }
    Slot* slot = find(text, hash);
    arena.append(text);
    starts.push_back(arena.size());
    slot->index = std::uint32_t(starts.size() - 1);
    slot->hash = hash;
}

void OverviewEncoder::Table::prefetch(std::string_view text) const {
    if (slots.empty()) return;
    __builtin_prefetch(&slots[hashText(text) & (slots.size() - 1)]);
}

void OverviewEncoder::prefetch(std::string_view subject, std::string_view author) const {
    subjects_.prefetch(subject);
    authors_.prefetch(author);
}

void OverviewEncoder::Table::put(std::string& out, std::string_view text) {
    if (slots.empty()) slots.assign(16, Slot());
    if (hasLineBreak(text)) {
        clean.assign(text);
        for (char& c : clean)
            if (c == '\n' || c == '\r') c = ' ';
        text = clean;
    }
    const std::uint32_t hash = hashText(text);
    if (const Slot* slot = find(text, hash); slot->index != 0) {
        char digits[16];
        auto [end, ec] = std::to_chars(digits, digits + sizeof digits, slot->index - 1);
        (void)ec;  // ten digits at most
        out.append(digits, end);
        out.push_back('\n');
        return;
    }
    out.push_back(' ');
    out.append(text);
    out.push_back('\n');
    add(text, hash);
}

std::string OverviewEncoder::encode(std::uint32_t number, std::uint8_t flags, std::string_view subject,
                                    std::string_view author, std::string_view messageId,
                                    std::string_view references) {
    std::string out;
    encodeTo(out, number, flags, subject, author, messageId, references);
    return out;
}

void OverviewEncoder::encodeTo(std::string& out, std::uint32_t number, std::uint8_t flags,
                               std::string_view subject, std::string_view author, std::string_view messageId,
                               std::string_view references) {
    putLe32(out, number);
    out.push_back(char(flags));
    subjects_.put(out, subject);
    authors_.put(out, author);
    appendLineText(out, messageId);
    appendLineText(out, references);
}

}  // namespace quib
