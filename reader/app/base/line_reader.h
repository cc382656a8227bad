// Reading logical lines from text files.
#pragma once

#include <cstdio>
#include <optional>
#include <string>

namespace quib {

// One logical line: physical lines ending in backslash-newline are joined,
// there is no length limit, and the final newline is kept when present.
// Empty optional at end of file.  NUL bytes inside a line are kept.
std::optional<std::string> readLine(std::FILE* stream);

}  // namespace quib
