/*
 * Normalises Subject and From values for overview records. The subject path skips leading blanks
 * and controls, strips reply prefixes, cuts at a trailing remark found by remarkStart, collapses
 * blank runs and caps the length. The author path takes the parenthesised comment, the quoted name
 * or the text before '<'. lower and isDigit test only ASCII ranges, so the locale has no effect.
 */
#include "reader/import/summary_text.h"

namespace quib {
namespace {

char lower(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Where a trailing reply remark starts: a '(' (not the first character)
// followed by blanks and "was" then ':' or blank, or "re" then ": " or
// '^', a digit and ':'.
std::size_t remarkStart(std::string_view s) {
    // The search starts at index 1, so a subject that opens with '(' is never cut to nothing.
    // Example: "Foo (was: Bar)" finds '(' at 4 and returns 4.
    for (std::size_t open = s.find('(', 1); open != std::string_view::npos; open = s.find('(', open + 1)) {
        std::size_t i = open + 1;
        while (i < s.size() && s[i] == ' ') ++i;
        std::string_view rest = s.substr(i);
        if (rest.size() >= 4 && lower(rest[0]) == 'w' && lower(rest[1]) == 'a' && lower(rest[2]) == 's' &&
            (rest[3] == ':' || rest[3] == ' '))
            return open;
        // This matches "(Re: " or "(re^2:". Only one digit is accepted after '^', so "(Re^12:" is
        // not a remark.
        if (rest.size() >= 4 && lower(rest[0]) == 'r' && lower(rest[1]) == 'e' &&
            ((rest[2] == ':' && rest[3] == ' ') ||
             (rest.size() >= 5 && rest[2] == '^' && isDigit(rest[3]) && rest[4] == ':')))
            return open;
    }
    // No remark returns the full size, so the substr at the caller keeps everything.
    return s.size();
}

}  // namespace

std::string overviewSubject(std::string_view value) {
    std::size_t i = 0;
    while (i < value.size() && static_cast<unsigned char>(value[i]) < 33) ++i;
    if (i == value.size()) return "<None>";
    std::string_view s = value.substr(i);
    // For "Re: Re^2: Hi", the first pass removes "Re: " and the second removes "Re^2: ", leaving
    // "Hi". "Remote" stops at the ':' test. "Re:" alone ends empty and returns "", not "<None>".
    while (s.size() >= 2 && lower(s[0]) == 'r' && lower(s[1]) == 'e') {
        std::size_t j = 2;
        if (j < s.size() && s[j] == '^') {
            ++j;
            while (j < s.size() && isDigit(s[j])) ++j;
        }
        if (j >= s.size() || s[j] != ':') break;
        ++j;
        while (j < s.size() && s[j] == ' ') ++j;
        s.remove_prefix(j);
    }
    s = s.substr(0, remarkStart(s));
    std::string out;
    // The 127 cap counts output characters, and a collapsed run counts as one.
    for (std::size_t k = 0; k < s.size() && out.size() < 127;) {
        if (static_cast<unsigned char>(s[k]) < 33) {
            out.push_back(' ');
            while (k < s.size() && static_cast<unsigned char>(s[k]) < 33) ++k;
        } else {
            out.push_back(s[k++]);
        }
    }
    // Runs are already collapsed, so at most one trailing blank can remain.
    if (!out.empty() && out.back() == ' ') out.pop_back();
    return out;
}

std::string overviewAuthor(std::string_view value) {
    std::string_view name;
    // Parentheses win over quotes and '<'. A missing closing mark takes the rest of the value.
    if (std::size_t open = value.find('('); open != std::string_view::npos) {
        std::size_t close = value.find(')', open + 1);
        name = value.substr(open + 1,
                            close == std::string_view::npos ? std::string_view::npos : close - open - 1);
    } else if (std::size_t quote = value.find('"'); quote != std::string_view::npos) {
        std::size_t end = value.find('"', quote + 1);
        name =
            value.substr(quote + 1, end == std::string_view::npos ? std::string_view::npos : end - quote - 1);
    } else if (std::size_t angle = value.find('<'); angle != std::string_view::npos) {
        name = value.substr(0, angle);
    }
    // An empty pick, such as "()" or "<a@b>", falls back to the whole value.
    if (name.empty()) name = value;
    return std::string(name.substr(0, 18));
}

}  // namespace quib
