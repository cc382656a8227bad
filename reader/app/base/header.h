// Message headers: matching and reading header fields, and the summary
// record that article and message lists are built from.
//
// Messages are RFC 822 style text: header lines, an empty line, the body.
// A line beginning with a blank or a tab continues the header line above.
#pragma once

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "reader/app/base/shared_string.h"

namespace quib {

// One article or mail message in a list.
struct MessageSummary {
    std::uint32_t number = 0;  // article number, or 1-based folder position
    std::uint32_t offset = 0;  // record offset in a mail or reply folder
    SharedString subject;      // normalised (normalizeSubject)
    SharedString author;       // display name (authorName)
    OptionalText messageId;    // without angle brackets
    OptionalText references;   // every '<' and '>' removed
    OptionalText newsgroups;
    OptionalText to;
    char status = ' ';       // ' ' unread; 'R', 'D', 'A', ... set by the lists
    std::uint8_t flags = 0;  // kCrossPosted, and the thread drawing bits
};

constexpr std::uint8_t kCrossPosted = 0x01;

// True when line begins with name (any letter case), then ':' and a blank or
// a tab.  The value starts at name.size() + 2.
bool isField(std::string_view line, std::string_view name);

// The value of the first header line called name of the message whose
// header starts at offset start, with its continuation lines joined by
// newlines; nullopt when the header has no such line or start is past the
// end.  The stream's position is left after the lines read.
std::optional<std::string> readField(std::FILE* stream, long start, std::string_view name);

// Builds a summary from the header at the stream's position, reading up to
// and including the empty line that ends it (or to the end of the file).
// number and offset are left 0 for the caller.
MessageSummary summarize(std::FILE* stream);

// The subject shown in lists: reply prefixes ("Re:", "Re^2:") and a trailing
// "(was: ...)" remark removed, runs of blanks and control characters made
// one blank, at most 127 characters; "<None>" for an empty value.
std::string normalizeSubject(std::string_view value);

// The display name of an address: the comment in parentheses, else the
// quoted text, else the text before '<', else the address; at most 18
// characters.
std::string authorName(std::string_view value);

// The Message-ID without its angle brackets: leading blanks skipped, a '<'
// dropped, the text up to the first '>' (or the end, trailing blanks
// removed).  nullopt when that leaves nothing.
std::optional<std::string> extractMessageId(std::string_view value);

// The text with every '<' and '>' removed (References values).
std::string stripAngles(std::string_view value);

}  // namespace quib
