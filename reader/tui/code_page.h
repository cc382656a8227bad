// The display code page: a cell's character is one byte of it, shown
// through the code page's Unicode mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

namespace quib {

enum class CodePage { Cp437, Cp850, Cp862 };

// The glyph a byte shows as.  Bytes 1-31 and 127 show the PC glyphs
// (smileys, arrows, the house) like a PC text screen; 0 shows a blank.
char32_t codePageToUnicode(CodePage page, std::uint8_t byte);

// The byte of the code page that shows this character, if there is one.
// Used for typed text; control characters map to themselves.
std::optional<std::uint8_t> unicodeToCodePage(CodePage page, char32_t ch);

// The character of the UTF-8 sequence at the start of bytes (not empty),
// how typed text and arguments of a UTF-8 terminal arrive.  length is set
// to the bytes the sequence takes, or, when they are no character (a bad
// lead or continuation byte, an overlong form, a surrogate, past U+10FFFF),
// to the bytes to pass over; 0 when bytes end inside the sequence.
std::optional<char32_t> decodeUtf8(std::string_view bytes, std::size_t& length);

}  // namespace quib
