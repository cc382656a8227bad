// AREAS lines, format detection and the message splitters.
//
// A splitter walks the file once and copies each message into a buffer
// the caller reuses, so memory stays at one message whatever the file's
// size.  Damage (a length past the end, a missing framing line) stops the
// walk: what came before it was whole and has been handed out, nothing
// after it is guessed at.
#include "reader/import/packet.h"

#include <cstring>

#include "reader/app/base/base.h"

namespace quib {
namespace {

constexpr std::string_view kRnews = "#! rnews ";
constexpr std::string_view kMmdfDelimiter = "\x01\x01\x01\x01";

// The line starting at `pos` without its newline (and without a CR before
// it); `next` is set past the newline.
std::string_view lineAt(std::string_view data, std::size_t pos, std::size_t* next) {
    std::size_t end = data.find('\n', pos);
    if (end == std::string_view::npos) {
        *next = data.size();
        end = data.size();
    } else {
        *next = end + 1;
    }
    std::string_view line = data.substr(pos, end - pos);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool startsWith(std::string_view s, std::string_view prefix) { return s.substr(0, prefix.size()) == prefix; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// A "From " line that carries an address and a time ("From a@b Mon Jan  1
// 10:00:00 2024") separates messages even without an empty line before it.
bool looksLikeFromLine(std::string_view line) {
    if (!startsWith(line, "From ")) return false;
    std::string_view rest = line.substr(5);
    std::size_t blank = rest.find(' ');
    if (blank == 0 || blank == std::string_view::npos) return false;
    for (std::size_t i = blank; i + 4 < rest.size(); ++i) {
        if (isDigit(rest[i]) && isDigit(rest[i + 1]) && rest[i + 2] == ':' && isDigit(rest[i + 3]) &&
            isDigit(rest[i + 4]))
            return true;
    }
    return false;
}

// Old DOS packers end their files with Ctrl-Z.  Where a framing line or
// length word belongs, a rest of nothing but Ctrl-Z and line ends is the
// end of the file, not damage.
bool isEofMarker(std::string_view rest) {
    if (rest.empty() || rest[0] != '\x1a') return false;
    for (char c : rest) {
        if (c != '\x1a' && c != '\r' && c != '\n') return false;
    }
    return true;
}

std::string_view trimBlanks(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

void appendWithLf(std::string_view text, std::string& out) {
    std::size_t pos = 0;
    while (pos < text.size()) {
        const void* cr = std::memchr(text.data() + pos, '\r', text.size() - pos);
        if (cr == nullptr) {
            out.append(text.substr(pos));
            return;
        }
        std::size_t at = static_cast<const char*>(cr) - text.data();
        out.append(text.substr(pos, at - pos));
        if (at + 1 < text.size() && text[at + 1] == '\n') {
            pos = at + 1;  // drop the CR, the LF is copied next
        } else {
            out.push_back('\r');
            pos = at + 1;
        }
    }
}

std::string_view withLf(std::string_view text, std::string& scratch) {
    for (std::size_t pos = 0; pos < text.size();) {
        const void* cr = std::memchr(text.data() + pos, '\r', text.size() - pos);
        if (cr == nullptr) return text;
        pos = std::size_t(static_cast<const char*>(cr) - text.data()) + 1;
        if (pos < text.size() && text[pos] == '\n') {
            scratch.clear();
            appendWithLf(text, scratch);
            return scratch;
        }
    }
    return text;
}

std::optional<AreaEntry> parseAreasLine(std::string_view line, std::string* error) {
    // A byte-order mark an editor put before the first line, and a DOS
    // end-of-file mark, are no part of any field.
    if (line.starts_with("\xef\xbb\xbf")) line.remove_prefix(3);
    line = line.substr(0, line.find('\x1a'));
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (trimBlanks(line).empty()) return std::nullopt;
    std::string_view fields[4];
    int count = 0;
    while (count < 4) {
        std::size_t tab = count < 3 ? line.find('\t') : std::string_view::npos;
        fields[count++] = line.substr(0, tab);
        if (tab == std::string_view::npos) break;
        line.remove_prefix(tab + 1);
    }
    if (count < 3) {
        *error = "needs prefix, area name and encoding separated by tabs";
        return std::nullopt;
    }
    AreaEntry area;
    area.prefix = std::string(trimBlanks(fields[0]));
    area.name = std::string(trimBlanks(fields[1]));
    std::string_view encoding = trimBlanks(fields[2]);
    if (count == 4) area.description = std::string(trimBlanks(fields[3]));
    if (area.prefix.empty()) {
        *error = "empty prefix";
        return std::nullopt;
    }
    if (encoding.empty()) {
        *error = "empty encoding";
        return std::nullopt;
    }
    switch (encoding[0]) {
        case 'u':
            area.format = MessageFormat::NewsBatch;
            area.kind = MessageKind::News;
            break;
        case 'm':
            area.format = MessageFormat::Mailbox;
            area.kind = MessageKind::Mail;
            break;
        case 'M':
            area.format = MessageFormat::Mmdf;
            area.kind = MessageKind::Mail;
            break;
        case 'b':
            area.format = MessageFormat::LengthPrefixed;
            area.kind = MessageKind::Mail;
            break;
        case 'B':
            area.format = MessageFormat::LengthPrefixed;
            area.kind = MessageKind::News;
            break;
        default:
            *error = "unknown message format '" + std::string(1, encoding[0]) + "'";
            return std::nullopt;
    }
    if (encoding.size() >= 3) {
        if (encoding[2] == 'm') {
            area.kind = MessageKind::Mail;
        } else if (encoding[2] == 'n') {
            area.kind = MessageKind::News;
        } else {
            *error = "unknown message kind '" + std::string(1, encoding[2]) + "'";
            return std::nullopt;
        }
    }
    return area;
}

std::optional<MessageFormat> detectFormat(std::string_view head) {
    // Every splitter passes over blank lines before the first message.
    while (!head.empty() && (head[0] == '\n' || head[0] == '\r' || head[0] == ' ' || head[0] == '\t'))
        head.remove_prefix(1);
    if (startsWith(head, kRnews)) return MessageFormat::NewsBatch;
    if (startsWith(head, "From ")) return MessageFormat::Mailbox;
    if (startsWith(head, kMmdfDelimiter)) return MessageFormat::Mmdf;
    return std::nullopt;
}

MessageKind defaultKind(MessageFormat format) {
    return format == MessageFormat::NewsBatch ? MessageKind::News : MessageKind::Mail;
}

MessageSplitter::MessageSplitter(MessageFormat format, std::string_view data)
    : format_(format), data_(data) {}

void MessageSplitter::fail(std::uint64_t offset, const std::string& what) {
    damage_ = "offset " + std::to_string(offset) + ": " + what;
    pos_ = data_.size();
}

bool MessageSplitter::next(std::string& out) {
    std::string_view message;
    if (!next(message, out)) {
        out.clear();
        return false;
    }
    if (message.data() != out.data() || message.size() != out.size()) out.assign(message);
    return true;
}

bool MessageSplitter::next(std::string_view& out, std::string& scratch) {
    out = {};
    if (!damage_.empty()) return false;
    switch (format_) {
        case MessageFormat::NewsBatch:
            return nextNewsBatch(out, scratch);
        case MessageFormat::Mailbox:
            return nextMailbox(out, scratch);
        case MessageFormat::Mmdf:
            return nextMmdf(out, scratch);
        case MessageFormat::LengthPrefixed:
            return nextLengthPrefixed(out, scratch);
    }
    return false;
}

bool MessageSplitter::nextNewsBatch(std::string_view& out, std::string& scratch) {
    // Blank lines between articles are tolerated; anything else where a
    // "#! rnews" line belongs is damage.
    for (;;) {
        if (pos_ >= data_.size() || isEofMarker(data_.substr(pos_))) return false;
        std::size_t next;
        std::string_view line = lineAt(data_, pos_, &next);
        if (trimBlanks(line).empty()) {
            pos_ = next;
            continue;
        }
        if (!startsWith(line, kRnews)) {
            fail(pos_, "expected \"#! rnews\" line");
            return false;
        }
        std::string_view digits = trimBlanks(line.substr(kRnews.size()));
        std::uint64_t length = 0;
        bool valid = !digits.empty() && digits.size() <= 12;
        for (char c : digits) {
            if (!isDigit(c)) valid = false;
            length = length * 10 + std::uint64_t(c - '0');
        }
        if (!valid) {
            fail(pos_, "bad article length in \"#! rnews\" line");
            return false;
        }
        if (length > data_.size() - next) {
            fail(pos_, "article of " + std::to_string(length) + " bytes runs past the end of the file");
            return false;
        }
        std::size_t end = next + length;
        // A batch whose line ends were turned into CR LF after it was
        // counted (a DOS packer writing in text mode): the count then
        // holds each CR LF as one byte.  Taken that way only when the
        // bytes counted so do not end where the next article begins and
        // the line ends counted as one byte do.
        const bool crLf = next - pos_ >= 2 && data_[next - 2] == '\r' && data_[next - 1] == '\n';
        if (crLf && !batchContinuesAt(end, false)) {
            std::size_t lfEnd = next;
            for (std::uint64_t n = 0; n < length && lfEnd < data_.size(); ++n)
                lfEnd += data_.compare(lfEnd, 2, "\r\n") == 0 ? 2 : 1;
            if (batchContinuesAt(lfEnd, false) ||
                (!batchContinuesAt(end, true) && batchContinuesAt(lfEnd, true)))
                end = lfEnd;
        }
        messageOffset_ = pos_;
        pos_ = end;
        if (length == 0) continue;
        out = withLf(data_.substr(next, end - next), scratch);
        return true;
    }
}

bool MessageSplitter::batchContinuesAt(std::size_t pos, bool blankLinesBefore) const {
    while (pos < data_.size()) {
        std::size_t next;
        std::string_view line = lineAt(data_, pos, &next);
        if (!trimBlanks(line).empty() || !blankLinesBefore)
            return startsWith(line, kRnews) || isEofMarker(data_.substr(pos));
        pos = next;
    }
    return true;
}

bool MessageSplitter::nextMailbox(std::string_view& view, std::string& out) {
    out.clear();
    for (;;) {
        std::size_t next;
        // Skip blank lines, then expect a "From " line.
        for (;;) {
            if (pos_ >= data_.size() || isEofMarker(data_.substr(pos_))) return false;
            std::string_view line = lineAt(data_, pos_, &next);
            if (!trimBlanks(line).empty()) break;
            pos_ = next;
        }
        if (!startsWith(lineAt(data_, pos_, &next), "From ")) {
            fail(pos_, "expected \"From \" line");
            return false;
        }
        messageOffset_ = pos_;
        pos_ = next;
        // Within a Content-Length no "From " line separates.
        const std::size_t counted = contentLengthEnd(pos_);
        const std::size_t limit = counted == std::string_view::npos ? data_.size() : counted;
        bool previousEmpty = false;
        bool pendingEmpty = false;  // an empty line held back: it may be the separator
        while (pos_ < limit) {
            if (isEofMarker(data_.substr(pos_))) {
                pos_ = data_.size();
                break;
            }
            std::string_view line = lineAt(data_, pos_, &next);
            if (counted == std::string_view::npos && startsWith(line, "From ") &&
                (previousEmpty || looksLikeFromLine(line)))
                break;
            if (pendingEmpty) {
                out.push_back('\n');
                pendingEmpty = false;
            }
            previousEmpty = line.empty();
            if (line.empty()) {
                pendingEmpty = true;
                pos_ = next;
                continue;
            }
            std::size_t quotes = 0;
            while (quotes < line.size() && line[quotes] == '>') ++quotes;
            if (quotes > 0 && startsWith(line.substr(quotes), "From ")) line.remove_prefix(1);
            out.append(line);
            if (data_[next - 1] == '\n') out.push_back('\n');  // a last line without one stays so
            pos_ = next;
        }
        if (!out.empty()) {
            view = out;
            return true;
        }
        // else a separator with nothing after it
    }
}

std::size_t MessageSplitter::contentLengthEnd(std::size_t pos) const {
    constexpr std::string_view kField = "content-length:";
    std::optional<std::uint64_t> length;
    bool headerEnded = false;
    while (pos < data_.size() && !headerEnded) {
        std::size_t next;
        std::string_view line = lineAt(data_, pos, &next);
        pos = next;
        headerEnded = line.empty();
        if (length || line.size() <= kField.size() || !startsWithNoCase(line, kField))
            continue;
        std::string_view digits = trimBlanks(line.substr(kField.size()));
        if (digits.empty() || digits.size() > 12) return std::string_view::npos;
        std::uint64_t n = 0;
        for (char c : digits) {
            if (!isDigit(c)) return std::string_view::npos;
            n = n * 10 + std::uint64_t(c - '0');
        }
        length = n;
    }
    if (!length || !headerEnded || *length > data_.size() - pos) return std::string_view::npos;
    // The count is trusted only when the next message (or the end) is
    // where it says, with at most the one separating empty line between.
    const std::size_t end = pos + std::size_t(*length);
    std::string_view rest = data_.substr(end);
    bool lineStart = data_[end - 1] == '\n';
    if (rest.starts_with("\r\n") || rest.starts_with("\n")) {
        rest.remove_prefix(rest[0] == '\r' ? 2 : 1);
        lineStart = true;
    }
    if (rest.empty() || isEofMarker(rest) || (lineStart && startsWith(rest, "From "))) return end;
    return std::string_view::npos;
}

bool MessageSplitter::nextMmdf(std::string_view& out, std::string& scratch) {
    for (;;) {
        // Text between messages (normally nothing) is skipped up to the
        // next delimiter.
        std::size_t next;
        for (;;) {
            if (pos_ >= data_.size()) return false;
            std::string_view line = lineAt(data_, pos_, &next);
            if (line == kMmdfDelimiter) break;
            pos_ = next;
        }
        messageOffset_ = pos_;
        std::size_t start = next;
        std::size_t at = start;
        for (;;) {
            if (at >= data_.size()) {
                fail(messageOffset_, "message has no closing Ctrl-A line");
                return false;
            }
            std::string_view line = lineAt(data_, at, &next);
            if (line == kMmdfDelimiter) break;
            at = next;
        }
        pos_ = next;
        if (at == start) continue;
        out = withLf(data_.substr(start, at - start), scratch);
        return true;
    }
}

bool MessageSplitter::nextLengthPrefixed(std::string_view& out, std::string& scratch) {
    for (;;) {
        if (pos_ >= data_.size() || isEofMarker(data_.substr(pos_))) return false;
        if (data_.size() - pos_ < 4) {
            fail(pos_, "length word cut short");
            return false;
        }
        const auto* p = reinterpret_cast<const unsigned char*>(data_.data() + pos_);
        std::uint64_t length = (std::uint64_t(p[0]) << 24) | (std::uint64_t(p[1]) << 16) |
                               (std::uint64_t(p[2]) << 8) | std::uint64_t(p[3]);
        if (length > data_.size() - pos_ - 4) {
            fail(pos_, "message of " + std::to_string(length) + " bytes runs past the end of the file");
            return false;
        }
        messageOffset_ = pos_;
        std::string_view message = data_.substr(pos_ + 4, length);
        pos_ += 4 + length;
        if (length == 0) continue;
        out = withLf(message, scratch);
        return true;
    }
}

}  // namespace quib
