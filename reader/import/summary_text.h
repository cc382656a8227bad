// The subject and author texts an overview record carries: the reader
// shows them as stored, so they are normalised here the way the reader
// normalises a header it summarises itself.
#pragma once

#include <string>
#include <string_view>

namespace quib {

// Reply prefixes ("Re:", "Re^2:") and a trailing "(was: ...)" remark
// removed, runs of blanks and control characters made one blank, at most
// 127 characters; "<None>" for a value with nothing in it.
std::string overviewSubject(std::string_view value);

// The display name of a From value: the comment in parentheses, the quoted
// name, the text before '<', or the start of the address; at most 18
// characters.
std::string overviewAuthor(std::string_view value);

}  // namespace quib
