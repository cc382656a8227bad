// Header reads and edits over message bytes.
#include "reader/import/message_header.h"

#include <algorithm>

namespace quib {
namespace {

// Folds only ASCII A-Z, which is all that header field names need.
bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// Whether the header line starts the field `name`.
bool isNamed(std::string_view line, std::string_view name) {
    // Requires the colon right after the name. This is why "Subjects: x" does not match "Subject",
    // while "Subject:x" does.
    return line.size() > name.size() && line[name.size()] == ':' &&
           equalsNoCase(line.substr(0, name.size()), name);
}

bool isContinuation(std::string_view line) { return !line.empty() && (line[0] == ' ' || line[0] == '\t'); }

// Calls f(start, end) for each header line (end past its LF) until the
// empty line; stops early when f returns false.
template <typename F>
void forEachHeaderLine(std::string_view message, F f) {
    std::size_t pos = 0;
    while (pos < message.size()) {
        std::size_t lf = message.find('\n', pos);
        // A last line without LF still counts as a header line, ending at the end of the message.
        std::size_t end = lf == std::string_view::npos ? message.size() : lf + 1;
        std::string_view line = message.substr(pos, end - pos);
        // A line that is only LF is the empty line that ends the header. Lines after it are body
        // lines and are never visited.
        if (line == "\n") return;
        if (!f(pos, end)) return;
        pos = end;
    }
}

std::string_view withoutNewline(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    return line;
}

}  // namespace

std::size_t headerSize(std::string_view message) {
    // An empty header means the message starts with its empty line, which is 1 byte long.
    if (message.substr(0, 1) == "\n") return 1;
    // For "A: 1\n\nbody" the "\n\n" is found at 4, so the header is 6 bytes: the field line plus
    // the empty line.
    std::size_t blank = message.find("\n\n");
    return blank == std::string_view::npos ? message.size() : blank + 2;
}

std::optional<std::string> headerValue(std::string_view message, std::string_view name) {
    std::optional<std::string_view> value;
    // Uses the one-pass scanner with a single name, then copies the view out.
    headerValues(message, std::span(&name, 1), std::span(&value, 1));
    if (!value) return std::nullopt;
    return std::string(*value);
}

void headerValues(std::string_view message, std::span<const std::string_view> names,
                  std::span<std::optional<std::string_view>> values) {
    for (auto& v : values) v.reset();
    // names.size() means no field is open. Any smaller value is the index of the field that was
    // just matched, whose continuation lines are still being taken.
    std::size_t open = names.size();  // the field whose continuation lines are taken
    std::size_t valueStart = 0, found = 0;
    forEachHeaderLine(message, [&](std::size_t start, std::size_t end) {
        std::string_view line = withoutNewline(message.substr(start, end - start));
        if (open < names.size()) {
            if (isContinuation(line)) {
                // Keeps the value a single view. It stretches from the first value byte to the end
                // of this continuation line, minus that line's LF, so the LFs and leading blanks
                // in between stay as they are in the message.
                values[open] = message.substr(valueStart, start + line.size() - valueStart);
                return true;
            }
            open = names.size();
            // The header is left early only after every name has a value and the last field's
            // continuation lines are over.
            if (found == names.size()) return false;
        }
        for (std::size_t i = 0; i < names.size(); ++i) {
            // A name that already has a value is skipped, so the first field of that name wins and
            // later duplicates are ignored.
            if (values[i] || !isNamed(line, names[i])) continue;
            std::string_view rest = line.substr(names[i].size() + 1);
            while (!rest.empty() && (rest[0] == ' ' || rest[0] == '\t')) rest.remove_prefix(1);
            // Blanks after the colon are dropped, so valueStart is this line's start plus the
            // offset of the first value byte.
            valueStart = start + std::size_t(rest.data() - line.data());
            values[i] = rest;
            open = i;
            ++found;
            break;
        }
        return true;
    });
}

// A line is decided once its first name-size + 1 bytes (enough to see
// "Name:") or all of it are known.
void HeaderFieldScanner::decide() {
    // Before the field is seen, an empty line ends the header and a matching line begins the
    // field. After it is seen, only a continuation line is kept and any other line ends the scan.
    decided_ = true;
    if (!seen_) {
        if (head_ == "\n") {
            done_ = true;
        } else if (isNamed(withoutNewline(head_), name_)) {
            keep_ = seen_ = true;
        }
    } else if (isContinuation(head_)) {
        keep_ = true;
    } else {
        done_ = true;
    }
}

bool HeaderFieldScanner::feed(std::string_view bytes) {
    // Needs name size + 1 bytes to see "Name:". For "Message-ID" that is 11.
    const std::size_t need = name_.size() + 1;
    while (!bytes.empty() && !done_) {
        std::size_t lf = bytes.find('\n');
        bool lineEnds = lf != std::string_view::npos;
        std::string_view piece = bytes.substr(0, lineEnds ? lf + 1 : bytes.size());
        bytes.remove_prefix(piece.size());
        if (!decided_) {
            // Only the first `need` bytes of a line are buffered in head_. A long line that does
            // not match costs at most `need` bytes, however long it is.
            std::size_t take = std::min(piece.size(), need - head_.size());
            head_.append(piece.substr(0, take));
            piece.remove_prefix(take);
            // A line that is still short and unfinished waits for the next piece before it is
            // decided.
            if (head_.size() < need && !lineEnds) continue;
            decide();
            if (done_) break;
            // The bytes buffered in head_ belong to the kept line, so they go in front of the rest
            // of that line.
            if (keep_) field_ += head_;
        }
        if (keep_) field_.append(piece);
        if (lineEnds) {
            // At each LF the next line starts undecided, with an empty head_.
            head_.clear();
            decided_ = keep_ = false;
        }
    }
    return !done_;
}

std::optional<std::string> HeaderFieldScanner::value() const {
    // An undecided line at the end of what was fed is a line of its own.
    std::string lines = field_;
    if (!decided_ && !head_.empty()) {
        // A copy is decided so that value() stays const. A trailing line without LF, such as
        // "Message-ID:" alone, can then still count.
        HeaderFieldScanner last = *this;
        last.decide();
        if (!last.done_ && last.keep_) lines += head_;
    }
    return headerValue(lines, name_);
}

std::optional<std::string_view> messageIdOf(std::string_view value) {
    std::size_t open = value.find('<');
    std::string_view id;
    if (open == std::string_view::npos) {
        // Some old software writes the ID without its brackets; the
        // reader takes such a value as the ID, so we do too, as long as
        // it is one word that looks like an ID.
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t' || value.front() == '\n'))
            value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t' || value.back() == '\n'))
            value.remove_suffix(1);
        // A bare value must contain '@' and no '>'. The blank check below rejects values with
        // several words, so "a@b (comment)" fails.
        if (value.find('@') == std::string_view::npos || value.find('>') != std::string_view::npos)
            return std::nullopt;
        id = value;
    } else {
        std::size_t close = value.find('>', open);
        if (close == std::string_view::npos) return std::nullopt;
        id = value.substr(open + 1, close - open - 1);
    }
    // The bracketed form needs no '@', so "<m1>" is accepted. The size bound is 1 to 250 bytes.
    if (id.empty() || id.size() > 250) return std::nullopt;
    for (char c : id) {
        if (static_cast<unsigned char>(c) <= ' ' || c == 127) return std::nullopt;
    }
    return id;
}

std::string referencesOf(std::string_view value) {
    std::string out;
    std::size_t pos = 0;
    for (;;) {
        std::size_t open = value.find('<', pos);
        if (open == std::string_view::npos) break;
        std::size_t close = value.find('>', open);
        if (close == std::string_view::npos) break;
        // Each bracketed span is checked on its own. Text between brackets is skipped, and IDs
        // that messageIdOf refuses are left out of the result.
        if (auto id = messageIdOf(value.substr(open, close - open + 1))) {
            if (!out.empty()) out.push_back(' ');
            out.append(*id);
        }
        pos = close + 1;
    }
    return out;
}

std::string withHeaderLine(std::string_view message, std::string_view name, std::string_view line) {
    std::size_t fieldStart = std::string_view::npos, fieldEnd = 0;
    forEachHeaderLine(message, [&](std::size_t start, std::size_t end) {
        std::string_view text = message.substr(start, end - start);
        if (fieldStart != std::string_view::npos) {
            // The first field ends at the first line that is not a continuation. That stops the
            // walk, so later fields of the same name stay untouched.
            if (!isContinuation(text)) return false;
            fieldEnd = end;
            return true;
        }
        if (isNamed(text, name)) {
            fieldStart = start;
            fieldEnd = end;
        }
        return true;
    });
    std::string out;
    out.reserve(message.size() + line.size() + 2);
    if (fieldStart != std::string_view::npos) {
        out.append(message.substr(0, fieldStart));
        out.append(line);
        out.append(message.substr(fieldEnd));
        // When the replaced field ran to the end of the message, the LF added here becomes the
        // empty line. "X-Status: R" becomes "X-Status: N\n\n".
        if (fieldEnd == message.size()) out.push_back('\n');  // no empty line was there
        return out;
    }
    std::size_t header = headerSize(message);
    // Checks that the header really ends in an empty line and is not just the whole message that
    // headerSize returns when no "\n\n" exists.
    bool hasEmptyLine = header >= 1 && header <= message.size() &&
                        message.substr(0, header).ends_with("\n") &&
                        (header == 1 || message.substr(header - 2, 2) == "\n\n");
    if (hasEmptyLine) {
        // The line is placed before the empty line. For "A: 1\n\nbody\n" (header 6), this gives
        // "A: 1\n", the line, "\n", then "body\n".
        out.append(message.substr(0, header - 1));
        out.append(line);
        out.push_back('\n');
        out.append(message.substr(header));
        return out;
    }
    // With no empty line, the line is appended, adding an LF first if the last line lacked one,
    // and then an empty line. "A: 1" becomes "A: 1\nX-Status: N\n\n".
    out.append(message);
    if (!out.empty() && out.back() != '\n') out.push_back('\n');
    out.append(line);
    out.push_back('\n');
    return out;
}

void newsgroupsOf(std::string_view value, std::vector<std::string_view>& groups) {
    groups.clear();
    std::size_t pos = 0;
    while (pos < value.size()) {
        std::size_t end = value.find_first_of(", \t\n\r", pos);
        if (end == std::string_view::npos) end = value.size();
        std::string_view name = value.substr(pos, end - pos);
        // The duplicate check is a linear search over the names kept so far. Runs of separators
        // give empty names, which are dropped.
        if (!name.empty() && std::find(groups.begin(), groups.end(), name) == groups.end())
            groups.push_back(name);
        // Steps past the separator. At the end of the value, pos becomes size + 1 and the loop
        // ends.
        pos = end + 1;
    }
}

}  // namespace quib
