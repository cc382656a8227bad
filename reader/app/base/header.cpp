// Header fields and summaries.  Lines are read whole, whatever their length,
// so that the tail of a long header line is never taken for a line of its
// own.
#include "reader/app/base/header.h"

#include <cstring>

namespace quib {

namespace {

// Limits in bytes: subjects are cut to 127 and author names to 18.
constexpr std::size_t kMaxSubject = 127;
constexpr std::size_t kMaxAuthor = 18;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
// Through the unsigned cast, every byte below 33 counts (controls and space), while bytes 128 and
// up do not.
bool isControlOrBlank(char c) { return static_cast<unsigned char>(c) < 33; }
char lower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

// One physical line with its newline, or nullopt at end of file.
std::optional<std::string> readPhysicalLine(std::FILE* stream) {
    std::string line;
    int c;
    while ((c = std::getc(stream)) != EOF) {
        line.push_back(char(c));
        if (c == '\n') return line;
    }
    // A last line without a newline is still returned; nullopt comes only when EOF is hit before
    // any byte is read.
    if (line.empty()) return std::nullopt;
    return line;
}

// The line without its line end (a newline, and a carriage return before it).
std::string_view chomp(std::string_view line) {
    if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
    // The CR is removed only after the LF, so both "abc\r\n" and "abc\n" give "abc"; a CR inside
    // the line stays.
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

bool startsWithWord(std::string_view text, std::size_t at, std::string_view word) {
    // Callers pass an at no greater than text.size(); text is lowercased before comparing, so word
    // must be given in lower case.
    if (text.size() - at < word.size()) return false;
    for (std::size_t i = 0; i < word.size(); ++i)
        if (lower(text[at + i]) != word[i]) return false;
    return true;
}

}  // namespace

bool isField(std::string_view line, std::string_view name) {
    // Needs the name, a colon and a blank, so "Subject:" or "Subject:x" do not match; the name
    // compares case-blind.
    if (line.size() < name.size() + 2) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
        if (lower(line[i]) != lower(name[i])) return false;
    return line[name.size()] == ':' && isBlank(line[name.size() + 1]);
}

// Only the first occurrence is returned: once its value is set, the first line not starting with a
// blank ends the scan. Each continuation line is joined with a newline and keeps its leading
// blank. A negative start or a failed seek gives nullopt.
std::optional<std::string> readField(std::FILE* stream, long start, std::string_view name) {
    if (start < 0 || std::fseek(stream, start, SEEK_SET) != 0) return std::nullopt;
    std::optional<std::string> value;
    while (auto line = readPhysicalLine(stream)) {
        std::string_view text = chomp(*line);
        // An empty line ends the header, so body lines are never searched.
        if (text.empty()) break;
        if (value) {
            if (!isBlank(text[0])) break;
            value->push_back('\n');
            value->append(text);
        } else if (isField(text, name)) {
            // The value starts after the colon and the single blank isField checked; any further
            // blanks are kept.
            value = std::string(text.substr(name.size() + 2));
        }
    }
    return value;
}

// Reads from the stream's current position to the end of the header; the first occurrence of each
// field wins and later duplicates are skipped.
MessageSummary summarize(std::FILE* stream) {
    MessageSummary summary;
    bool haveSubject = false, haveAuthor = false, haveStatus = false;
    bool inReferences = false;
    std::optional<std::string> references;  // grows by its continuation lines
    while (auto line = readPhysicalLine(stream)) {
        std::string_view text = chomp(*line);
        if (text.empty()) break;
        if (isBlank(text[0])) {
            // Only References gathers continuation lines, appended without a separator so their
            // own leading blank keeps the ids apart; continuations of other fields are dropped.
            if (inReferences) references->append(text);
            continue;
        }
        inReferences = false;
        auto value = [&](std::string_view name) { return text.substr(name.size() + 2); };
        if (!summary.newsgroups && isField(text, "Newsgroups")) {
            summary.newsgroups = std::string(value("Newsgroups"));
            // A comma in Newsgroups marks the message as cross-posted.
            if (summary.newsgroups->find(',') != std::string::npos) summary.flags |= kCrossPosted;
        } else if (!haveAuthor && isField(text, "From")) {
            summary.author = SharedString(authorName(value("From")));
            haveAuthor = true;
        } else if (!haveSubject && isField(text, "Subject")) {
            summary.subject = SharedString(normalizeSubject(value("Subject")));
            haveSubject = true;
        } else if (!summary.messageId && isField(text, "Message-ID")) {
            summary.messageId = extractMessageId(value("Message-ID"));
        } else if (!references && isField(text, "References")) {
            references = std::string(value("References"));
            inReferences = true;
        } else if (!haveStatus && isField(text, "X-Status")) {
            std::string_view v = value("X-Status");
            // An empty or 'U' status becomes ' '; otherwise its first byte is kept.
            summary.status = (v.empty() || v[0] == 'U') ? ' ' : v[0];
            haveStatus = true;
        } else if (!summary.to && isField(text, "To")) {
            std::string_view v = value("To");
            while (!v.empty() && isBlank(v[0])) v.remove_prefix(1);
            summary.to = std::string(v);
        }
    }
    // The angle brackets are removed only once every continuation line has been gathered.
    if (references) summary.references = stripAngles(*references);
    return summary;
}

// Example: "Re: re^2:  Hello   world (was: old)" loses both prefixes, is cut before "(was", and
// has its blank runs collapsed, giving "Hello world". A value of only blanks or controls gives
// "<None>", while "Re:" alone gives an empty string.
std::string normalizeSubject(std::string_view value) {
    std::size_t p = 0;
    while (p < value.size() && isControlOrBlank(value[p])) ++p;
    if (p == value.size()) return "<None>";

    // Reply prefixes: "Re:", "re^2:", each followed by any blanks.
    while (p + 1 < value.size() && lower(value[p]) == 'r' && lower(value[p + 1]) == 'e') {
        std::size_t q = p + 2;
        if (q < value.size() && value[q] == '^') {
            ++q;
            while (q < value.size() && value[q] >= '0' && value[q] <= '9') ++q;
        }
        // A candidate not followed by a colon, such as "Regarding", ends the prefix loop and stays
        // in the subject.
        if (q >= value.size() || value[q] != ':') break;
        ++q;
        while (q < value.size() && isBlank(value[q])) ++q;
        p = q;
    }
    std::string_view text = value.substr(p);

    // A trailing "(was: ...)" or "(Re: ...)" remark ends the subject.
    for (std::size_t open = text.find('(', 1); open != std::string_view::npos;
         open = text.find('(', open + 1)) {
        // The search starts at index 1, so a subject that opens with "(" is never cut to nothing.
        // A "(re:" remark needs a blank after the colon, and "(re^" needs exactly one digit before
        // the colon.
        std::size_t q = open + 1;
        while (q < text.size() && text[q] == ' ') ++q;
        bool remark = false;
        if (startsWithWord(text, q, "was") && q + 3 < text.size())
            remark = text[q + 3] == ':' || text[q + 3] == ' ';
        else if (startsWithWord(text, q, "re") && q + 2 < text.size())
            remark = (text[q + 2] == ':' && q + 3 < text.size() && text[q + 3] == ' ') ||
                     (text[q + 2] == '^' && q + 4 < text.size() && text[q + 3] >= '0' && text[q + 3] <= '9' &&
                      text[q + 4] == ':');
        if (remark) {
            text = text.substr(0, open);
            break;
        }
    }

    std::string subject;
    // Each run of controls and blanks becomes one space, and output stops at kMaxSubject bytes.
    for (std::size_t i = 0; i < text.size() && subject.size() < kMaxSubject;) {
        if (isControlOrBlank(text[i])) {
            subject.push_back(' ');
            while (i < text.size() && isControlOrBlank(text[i])) ++i;
        } else {
            subject.push_back(text[i++]);
        }
    }
    // A trailing space left by the collapse or by the length cut is dropped.
    if (!subject.empty() && subject.back() == ' ') subject.pop_back();
    return subject;
}

// Prefers the text inside the first parenthesis, then inside the first quote, then the part before
// '<'; "Desk <d@b>" gives "Desk " with its blank. When that is empty, as for "<d@b>", the whole
// value is used; either way the result is cut to kMaxAuthor bytes.
std::string authorName(std::string_view value) {
    std::string_view name;
    if (std::size_t open = value.find('('); open != std::string_view::npos) {
        name = value.substr(open + 1);
        name = name.substr(0, name.find(')'));
    } else if (std::size_t quote = value.find('"'); quote != std::string_view::npos) {
        name = value.substr(quote + 1);
        name = name.substr(0, name.find('"'));
    } else if (std::size_t angle = value.find('<'); angle != std::string_view::npos) {
        name = value.substr(0, angle);
    }
    if (name.empty()) name = value;
    return std::string(name.substr(0, kMaxAuthor));
}

// Skips leading blanks and one '<', then keeps what lies before the first '>'; with no '>',
// trailing controls and blanks are trimmed. " <abc@host> x" gives "abc@host", and "<>" gives
// nullopt.
std::optional<std::string> extractMessageId(std::string_view value) {
    while (!value.empty() && isBlank(value[0])) value.remove_prefix(1);
    if (!value.empty() && value[0] == '<') value.remove_prefix(1);
    std::size_t close = value.find('>');
    if (close != std::string_view::npos) {
        value = value.substr(0, close);
    } else {
        while (!value.empty() && isControlOrBlank(value.back())) value.remove_suffix(1);
    }
    if (value.empty()) return std::nullopt;
    return std::string(value);
}

// Removes every angle bracket, so "<a@b> <c@d>" becomes "a@b c@d".
std::string stripAngles(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (char c : value)
        if (c != '<' && c != '>') out.push_back(c);
    return out;
}

}  // namespace quib
