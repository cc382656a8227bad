// Small reads and edits of a message's header, on bytes in memory.  A
// message is header lines, an empty line, the body; lines end in LF.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

// Bytes of the header including the empty line that ends it; the whole
// message when it has no empty line.
std::size_t headerSize(std::string_view message);

// The value of the first header field `name` (case-blind, "Name:" then
// optional blanks), continuation lines joined with LF as the reader does.
std::optional<std::string> headerValue(std::string_view message, std::string_view name);

// headerValue for several fields in one pass over the header: values[i]
// is the value of names[i], as a view into `message` (the message holds
// the field's lines joined by LF already).  `values` has names' size.
void headerValues(std::string_view message, std::span<const std::string_view> names,
                  std::span<std::optional<std::string_view>> values);

// headerValue for a header that arrives in pieces (read from a file a
// chunk at a time): only the lines of the field are kept, so a header of
// any size costs the field's size in memory.  feed() answers false once
// more bytes cannot change value(): the field and its continuation lines
// are over, or the header has ended.
class HeaderFieldScanner {
  public:
    explicit HeaderFieldScanner(std::string_view name) : name_(name) {}
    bool feed(std::string_view bytes);
    // As headerValue gives it for the bytes fed so far.
    std::optional<std::string> value() const;

  private:
    void decide();

    std::string name_;
    std::string head_;   // the start of the current line, until it is decided
    std::string field_;  // the field's lines as they stand in the header
    bool decided_ = false, keep_ = false, seen_ = false, done_ = false;
};

// The Message-ID inside its angle brackets (or, without brackets, the
// whole value when it is one word holding an '@'), when it is one the
// database can hold as a key and an overview line: 1 to 250 bytes, no
// blanks or control characters.  A view into `value`.
std::optional<std::string_view> messageIdOf(std::string_view value);

// The IDs of a References value, brackets removed, joined by one blank.
std::string referencesOf(std::string_view value);

// The message with its first `name` field (and its continuation lines)
// replaced by `line`, or with `line` added at the end of the header when
// there is none.  `line` ends in LF.  A message without an empty line
// gets one, so that the result always has a header and a body.
std::string withHeaderLine(std::string_view message, std::string_view name, std::string_view line);

// The group names of a Newsgroups value (views into it), in `groups`
// (emptied first): split at commas and blanks, empty names dropped,
// duplicates kept out.
void newsgroupsOf(std::string_view value, std::vector<std::string_view>& groups);

}  // namespace quib
