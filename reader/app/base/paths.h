// Path helpers.  The separator is '/'; a '\' is an ordinary file-name
// character.  Paths are std::string and have no length limit.
#pragma once

#include <string>
#include <string_view>

#include "reader/app/base/result.h"

namespace quib {

// dir, then '/' unless dir already ends in '/', then name.
std::string joinPath(std::string_view dir, std::string_view name);

// Removes trailing '/' characters, keeping at least the first character
// (so "/" stays "/").
void stripSeparators(std::string& path);

// Creates every missing directory along `path` (after stripSeparators), from
// the root down, with default permissions.  Returns 0 when the whole path
// exists as a directory afterwards, -1 when a creation failed or a component
// is not a directory (errno says why); later components are not attempted.
int makePath(std::string_view path);

// Ends the text at its first newline.
void cutNewline(std::string& text);

// The absolute form of `path`: "." and ".." resolved and the symbolic links of
// its existing part followed; the part that does not exist yet is appended
// as written (normalised).  Fails only for an empty path or an unreadable
// working directory.
Result<std::string> absolutePath(std::string_view path);

}  // namespace quib
