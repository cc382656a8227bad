// Owned text is std::string throughout quib: bytes 128-255 are ordinary
// characters and no locale is consulted.  These helpers compare names the way
// the reader does (ASCII letters without regard to case) and convert numbers
// the way its settings and options are read.
#pragma once

#include <climits>
#include <string_view>

namespace quib {

constexpr char asciiLower(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool equalsNoCase(std::string_view a, std::string_view b);

// Whether `text` begins with `prefix`, ASCII case ignored.
bool startsWithNoCase(std::string_view text, std::string_view prefix);

// The usual decimal conversion: leading blanks, an optional sign, then the
// leading digits; no digits gives 0.  Unlike atoi it never overflows: values
// past the range of [lo, hi] are clamped to it.
long long parseDecimal(std::string_view text, long long lo = INT_MIN, long long hi = INT_MAX);

}  // namespace quib
