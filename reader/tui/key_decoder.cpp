// The decoder looks at the bytes read so far and answers with a key, with
// "ignore these bytes", or with "wait for more".  Escape sequences are
// recognised by their shape (CSI: ESC [ parameters final; SS3: ESC O final;
// the Linux console's ESC [ [ letter) and then looked up in the table; a
// modifier parameter (ESC [ 1 ; 2 A for Shift+Up) is dropped when the
// modified key has no code of its own, so Shift+Up still moves up.
#include "reader/tui/key_decoder.h"

#include <string>

namespace quib {
namespace {

constexpr char kEsc = '\x1b';

struct KeySequence {
    std::string_view bytes;
    KeyCode key;
};

// Checked in order; the modified keys with codes of their own come first.
constexpr KeySequence kKeySequences[] = {
    // Ctrl+End: xterm and tmux, rxvt, the application keypad form.
    {"\x1b[1;5F", KeyCode::CtrlEnd},
    {"\x1b[4;5~", KeyCode::CtrlEnd},
    {"\x1b[8^", KeyCode::CtrlEnd},
    {"\x1bO5F", KeyCode::CtrlEnd},
    // Cursor keys, normal and application mode.
    {"\x1b[A", KeyCode::Up},
    {"\x1b[B", KeyCode::Down},
    {"\x1b[C", KeyCode::Right},
    {"\x1b[D", KeyCode::Left},
    {"\x1bOA", KeyCode::Up},
    {"\x1bOB", KeyCode::Down},
    {"\x1bOC", KeyCode::Right},
    {"\x1bOD", KeyCode::Left},
    // Home and End: xterm, tmux and the console (1~ 4~), rxvt (7~ 8~).
    {"\x1b[H", KeyCode::Home},
    {"\x1bOH", KeyCode::Home},
    {"\x1b[1~", KeyCode::Home},
    {"\x1b[7~", KeyCode::Home},
    {"\x1b[F", KeyCode::End},
    {"\x1bOF", KeyCode::End},
    {"\x1b[4~", KeyCode::End},
    {"\x1b[8~", KeyCode::End},
    {"\x1b[2~", KeyCode::Ins},
    {"\x1b[3~", KeyCode::Del},
    {"\x1b[5~", KeyCode::PgUp},
    {"\x1b[6~", KeyCode::PgDn},
    {"\x1b[Z", KeyCode::ShiftTab},
    // Function keys: xterm and tmux (SS3 P-S, then 15~ ...), the VT220
    // forms (11~ - 14~), the Linux console (ESC [ [ A - E).
    {"\x1bOP", KeyCode::F1},
    {"\x1bOQ", KeyCode::F2},
    {"\x1bOR", KeyCode::F3},
    {"\x1bOS", KeyCode::F4},
    {"\x1b[11~", KeyCode::F1},
    {"\x1b[12~", KeyCode::F2},
    {"\x1b[13~", KeyCode::F3},
    {"\x1b[14~", KeyCode::F4},
    {"\x1b[[A", KeyCode::F1},
    {"\x1b[[B", KeyCode::F2},
    {"\x1b[[C", KeyCode::F3},
    {"\x1b[[D", KeyCode::F4},
    {"\x1b[[E", KeyCode::F5},
    {"\x1b[15~", KeyCode::F5},
    {"\x1b[17~", KeyCode::F6},
    {"\x1b[18~", KeyCode::F7},
    {"\x1b[19~", KeyCode::F8},
    {"\x1b[20~", KeyCode::F9},
    {"\x1b[21~", KeyCode::F10},
    // The keypad's Enter in application mode.
    {"\x1bOM", KeyCode::Enter},
};

std::optional<KeyCode> lookUp(std::string_view sequence) {
    for (const KeySequence& s : kKeySequences) {
        if (s.bytes == sequence) return s.key;
    }
    return std::nullopt;
}

KeyDecoding key(KeyCode k, std::size_t length) { return {KeyDecoding::Kind::Key, k, length}; }
KeyDecoding ignored(std::size_t length) { return {KeyDecoding::Kind::Ignored, KeyCode(0), length}; }
KeyDecoding needMore() { return {KeyDecoding::Kind::NeedMore, KeyCode(0), 0}; }

// A sequence without its modifier: ESC [ 1 ; 5 A -> ESC [ A, ESC [ 3 ; 2 ~
// -> ESC [ 3 ~, ESC O 2 P -> ESC O P.
std::string withoutModifier(std::string_view seq) {
    std::string_view body = seq.substr(2, seq.size() - 3);
    char final = seq.back();
    std::string out(seq.substr(0, 2));
    std::size_t semicolon = body.find(';');
    if (semicolon != std::string_view::npos) {
        std::string_view first = body.substr(0, semicolon);
        if (first != "1" || final == '~') out += first;
    }
    out += final;
    return out;
}

KeyDecoding decodeEscape(std::string_view b, bool complete) {
    if (b.size() == 1) return complete ? key(KeyCode::Esc, 1) : needMore();
    unsigned char second = static_cast<unsigned char>(b[1]);
    if (second == '[') {
        // Linux console function keys: ESC [ [ letter.
        if (b.size() >= 3 && b[2] == '[') {
            if (b.size() == 3) return complete ? key(KeyCode::Esc, 1) : needMore();
            std::optional<KeyCode> k = lookUp(b.substr(0, 4));
            return k ? key(*k, 4) : ignored(4);
        }
        // CSI: parameter bytes 0x30-0x3F, intermediates 0x20-0x2F, then a
        // final byte 0x40-0x7E.
        std::size_t i = 2;
        while (i < b.size() && b[i] >= 0x20 && b[i] <= 0x3F) ++i;
        if (i == b.size()) return complete ? key(KeyCode::Esc, 1) : needMore();
        unsigned char final = static_cast<unsigned char>(b[i]);
        if (final < 0x40 || final > 0x7E) return key(KeyCode::Esc, 1);  // not a sequence after all
        std::string_view seq = b.substr(0, i + 1);
        if (std::optional<KeyCode> k = lookUp(seq)) return key(*k, seq.size());
        if (std::optional<KeyCode> k = lookUp(withoutModifier(seq))) return key(*k, seq.size());
        return ignored(seq.size());
    }
    if (second == 'O') {
        // SS3, possibly with a modifier digit (ESC O 5 F).
        std::size_t i = 2;
        while (i < b.size() && b[i] >= '0' && b[i] <= '9') ++i;
        if (i == b.size()) {
            if (!complete) return needMore();
            return i == 2 ? key(KeyCode::AltO, 2) : key(KeyCode::Esc, 1);
        }
        unsigned char final = static_cast<unsigned char>(b[i]);
        if (final < 0x40 || final > 0x7E) return i == 2 ? key(KeyCode::AltO, 2) : key(KeyCode::Esc, 1);
        std::string_view seq = b.substr(0, i + 1);
        if (std::optional<KeyCode> k = lookUp(seq)) return key(*k, seq.size());
        std::string plain = "\x1bO";
        plain += static_cast<char>(final);
        if (std::optional<KeyCode> k = lookUp(plain)) return key(*k, seq.size());
        return ignored(seq.size());
    }
    if (std::optional<KeyCode> alt = altKey(static_cast<char>(second))) return key(*alt, 2);
    // Esc followed by anything else (another Esc, a digit): the Esc alone;
    // the next byte starts the next key.
    return key(KeyCode::Esc, 1);
}

KeyDecoding decodeUtf8Key(std::string_view b, bool complete, const KeyDecoderMode& mode) {
    std::size_t length;
    std::optional<char32_t> ch = decodeUtf8(b, length);
    if (length == 0) return complete ? ignored(b.size()) : needMore();
    if (!ch) return ignored(length);
    std::optional<std::uint8_t> byte = unicodeToCodePage(mode.codePage, *ch);
    if (!byte || *byte < 0x80) return ignored(length);  // not in the code page (or a disguised ASCII)
    return key(KeyCode(*byte), length);
}

}  // namespace

KeyDecoding decodeKey(std::string_view bytes, bool complete, const KeyDecoderMode& mode) {
    if (bytes.empty()) return needMore();
    unsigned char first = static_cast<unsigned char>(bytes[0]);
    if (first == static_cast<unsigned char>(kEsc)) return decodeEscape(bytes, complete);
    if (first == 0x7F || first == 0x08) return key(KeyCode::Backspace, 1);
    if (first == '\r' || first == '\n') return key(KeyCode::Enter, 1);
    if (first == 0) return ignored(1);  // Ctrl+Space: 0 would read as an extended-key prefix
    if (first < 0x80) return key(KeyCode(first), 1);
    if (mode.utf8) return decodeUtf8Key(bytes, complete, mode);
    // Eight-bit terminals: the meta bit on a letter is Alt.
    if (std::optional<KeyCode> alt = altKey(static_cast<char>(first & 0x7F))) return key(*alt, 1);
    return key(KeyCode(first), 1);
}

std::vector<KeyCode> decodeKeys(std::string_view bytes, const KeyDecoderMode& mode) {
    std::vector<KeyCode> keys;
    while (!bytes.empty()) {
        KeyDecoding d = decodeKey(bytes, false, mode);
        if (d.kind == KeyDecoding::Kind::NeedMore) d = decodeKey(bytes, true, mode);
        if (d.kind == KeyDecoding::Kind::Key) keys.push_back(d.key);
        bytes.remove_prefix(d.length);
    }
    return keys;
}

}  // namespace quib
