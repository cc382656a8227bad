// Turning the bytes a terminal sends into key codes.  Known sequences are
// data (the table in key_decoder.cpp, as xterm, tmux and the Linux console
// send them); other well-formed escape sequences are swallowed whole so
// they never turn into stray characters.  An Esc followed by a letter
// within the sequence delay is Alt+letter; an Esc alone, once the delay has
// passed, is Esc.
#pragma once

#include <cstddef>
#include <string_view>
#include <vector>

#include "reader/tui/code_page.h"
#include "reader/tui/keys.h"

namespace quib {

// How long the reader waits for the rest of a sequence after its first
// byte (an Esc typed alone waits this long).
constexpr int kSequenceDelayMs = 50;

struct KeyDecoding {
    enum class Kind {
        Key,       // `key`, made of the first `length` bytes
        Ignored,   // the first `length` bytes are no key (unknown sequence)
        NeedMore,  // a sequence may be under way: wait for more bytes
    };
    Kind kind;
    KeyCode key;
    std::size_t length;
};

struct KeyDecoderMode {
    bool utf8 = true;                     // typed text arrives in UTF-8
    CodePage codePage = CodePage::Cp437;  // where typed characters map to
};

// Decodes the key at the start of `bytes` (not empty).  `complete` says no
// more bytes will come soon (the delay passed); then the result is never
// NeedMore.
KeyDecoding decodeKey(std::string_view bytes, bool complete, const KeyDecoderMode& mode);

// Every key of a whole input, as if it was read at once and then the delay
// passed: a convenience for tests and callers that have all the bytes.
std::vector<KeyCode> decodeKeys(std::string_view bytes, const KeyDecoderMode& mode);

}  // namespace quib
