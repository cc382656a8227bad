// The character-set tables selected by the `charset` setting: messages are
// transferred in an ISO 8859 set and shown in a PC code page.  Each table
// covers the bytes 128-255; lower bytes pass unchanged.  With no table
// selected (Charset::None) every byte passes unchanged.
#pragma once

#include <cstdint>
#include <string_view>

#include "reader/app/base/settings.h"

namespace quib {

// "ISO-8859-1", "ISO-8859-8", or empty for None.
std::string_view charsetName(Charset charset);

// A transfer byte as it is shown.
std::uint8_t toDisplay(Charset charset, std::uint8_t byte);
// A displayed byte back in the transfer set (the editor round trip).
std::uint8_t toTransfer(Charset charset, std::uint8_t byte);

}  // namespace quib
