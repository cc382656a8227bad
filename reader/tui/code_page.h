// The display code page: a cell's character is one byte of it, shown
// through the code page's Unicode mapping.
#pragma once

#include <cstdint>
#include <optional>

namespace quib {

enum class CodePage { Cp437, Cp850, Cp862 };

// The glyph a byte shows as.  Bytes 1-31 and 127 show the PC glyphs
// (smileys, arrows, the house) like a PC text screen; 0 shows a blank.
char32_t codePageToUnicode(CodePage page, std::uint8_t byte);

// The byte of the code page that shows this character, if there is one.
// Used for typed text; control characters map to themselves.
std::optional<std::uint8_t> unicodeToCodePage(CodePage page, char32_t ch);

}  // namespace quib
