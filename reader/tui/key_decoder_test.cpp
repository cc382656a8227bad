/*
 * Checks the key decoder against byte strings and the keys they must yield, the fixed numbers of
 * key codes, waiting on partial sequences, meta-bit Alt on eight-bit terminals, code-page mapping
 * of typed text, and that every step of decoding makes progress. Most cases go through decodeKeys,
 * which retries a NeedMore result as complete, so each case shows what a whole burst of input
 * decodes to.
 */
#include "reader/tui/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace quib {

namespace {

// One table row: the bytes read, the keys they must give in order, and a label printed when the
// row fails.
struct DecodeCase {
    const char* why;
    std::string bytes;
    std::vector<KeyCode> keys;
};

// Decoded with the default mode, UTF-8 input and code page 437, so the non-ASCII rows expect that
// page's bytes.
const std::vector<DecodeCase> kDecodeCases = {
    {"plain letters", "ab", {KeyCode('a'), KeyCode('b')}},
    {"Enter is CR, also LF", "\r\n", {KeyCode::Enter, KeyCode::Enter}},
    {"Backspace as DEL and as BS", "\x7f\x08", {KeyCode::Backspace, KeyCode::Backspace}},
    {"control keys are their codes",
     "\x02\x06\x0e\x10\x16\x19\x03",
     {KeyCode::CtrlB, KeyCode::CtrlF, KeyCode::CtrlN, KeyCode::CtrlP, KeyCode::CtrlV, KeyCode::CtrlY,
      KeyCode(3)}},
    {"Tab", "\t", {KeyCode::Tab}},
    {"xterm F1-F4", "\x1bOP\x1bOQ\x1bOR\x1bOS", {KeyCode::F1, KeyCode::F2, KeyCode::F3, KeyCode::F4}},
    {"VT220 F1-F4", "\x1b[11~\x1b[14~", {KeyCode::F1, KeyCode::F4}},
    {"F5-F10",
     "\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~",
     {KeyCode::F5, KeyCode::F6, KeyCode::F7, KeyCode::F8, KeyCode::F9, KeyCode::F10}},
    {"Linux console F1 and F5", "\x1b[[A\x1b[[E", {KeyCode::F1, KeyCode::F5}},
    {"cursor keys, normal mode",
     "\x1b[A\x1b[B\x1b[C\x1b[D",
     {KeyCode::Up, KeyCode::Down, KeyCode::Right, KeyCode::Left}},
    {"cursor keys, application mode", "\x1bOA\x1bOD", {KeyCode::Up, KeyCode::Left}},
    {"Home and End as tmux sends them", "\x1b[1~\x1b[4~", {KeyCode::Home, KeyCode::End}},
    {"Home and End as xterm sends them",
     "\x1b[H\x1b[F\x1bOH\x1bOF",
     {KeyCode::Home, KeyCode::End, KeyCode::Home, KeyCode::End}},
    {"Ins Del PgUp PgDn",
     "\x1b[2~\x1b[3~\x1b[5~\x1b[6~",
     {KeyCode::Ins, KeyCode::Del, KeyCode::PgUp, KeyCode::PgDn}},
    {"Shift+Tab", "\x1b[Z", {KeyCode::ShiftTab}},
    {"Ctrl+End, xterm and tmux forms", "\x1b[1;5F\x1b[4;5~", {KeyCode::CtrlEnd, KeyCode::CtrlEnd}},
    {"modifiers without a code of their own are dropped",
     "\x1b[1;2A\x1b[3;5~\x1b[1;5H",
     {KeyCode::Up, KeyCode::Del, KeyCode::Home}},
    {"unknown sequences vanish whole",
     "\x1b[200~x\x1b[99;9zy\x1bOxz",
     {KeyCode('x'), KeyCode('y'), KeyCode('z')}},
    {"Alt+letter is Esc then the letter",
     "\x1bq\x1b"
     "A\x1bm",
     {KeyCode::AltQ, KeyCode::AltA, KeyCode::AltM}},
    {"Alt+comma", "\x1b,", {KeyCode::AltComma}},
    {"Alt+O is not taken for a sequence at the end", "\x1bO", {KeyCode::AltO}},
    {"Esc then a non-letter is two keys",
     "\x1b"
     "1",
     {KeyCode::Esc, KeyCode('1')}},
    {"Esc Esc is two Escs", "\x1b\x1b", {KeyCode::Esc, KeyCode::Esc}},
    {"a lone Esc at the end", "x\x1b", {KeyCode('x'), KeyCode::Esc}},
    {"UTF-8 text becomes code page 437 bytes",
     "\xc3\xa9\xc3\x87\xe2\x94\x80",
     {KeyCode(0x82), KeyCode(0x80), KeyCode(0xC4)}},
    {"characters outside the code page are dropped",
     "\xe2\x82\xac"
     "a",
     {KeyCode('a')}},
    {"broken UTF-8 is dropped, the next byte kept",
     "\xc3"
     "a\x80"
     "b",
     {KeyCode('a'), KeyCode('b')}},
    {"overlong UTF-8 is no character",
     "\xe0\x81\x81"
     "c",
     {KeyCode('c')}},
};

// One test runs every row, so a failing row is named by its label rather than by the test.
TEST(KeyDecoder, TurnsTerminalBytesIntoKeyCodes) {
    KeyDecoderMode mode;
    for (const DecodeCase& c : kDecodeCases) {
        EXPECT_EQ(decodeKeys(c.bytes, mode), c.keys) << c.why;
    }
}

// The screens compare against these numbers, so a change to the enum shows up here rather than as
// a wrong key in a screen.
TEST(KeyDecoder, KeyCodesAreTheFixedNumbers) {
    const std::pair<KeyCode, int> codes[] = {
        {KeyCode::F1, 315},       {KeyCode::F9, 323},      {KeyCode::F10, 324},      {KeyCode::Up, 328},
        {KeyCode::Del, 339},      {KeyCode::CtrlEnd, 373}, {KeyCode::ShiftTab, 271}, {KeyCode::AltQ, 272},
        {KeyCode::AltComma, 307}, {KeyCode::AltM, 306},    {KeyCode::AltK, 293},     {KeyCode::PgDn, 337},
    };
    // The pairs mix characters, extended keys and Alt letters so both the plain and the 256-plus
    // ranges are covered.
    for (auto [key, value] : codes) EXPECT_EQ(keyValue(key), value);
    // altKey folds upper case to lower, so 'N' gives the same code as 'n'; a digit has no Alt
    // code.
    EXPECT_EQ(altKey('c'), KeyCode::AltC);
    EXPECT_EQ(altKey('N'), KeyCode::AltN);
    EXPECT_EQ(altKey('1'), std::nullopt);
}

// Calls decodeKey directly, because decodeKeys would hide the NeedMore answer by retrying as
// complete.
TEST(KeyDecoder, WaitsForTheRestOfASequenceUntilTheDelayPasses) {
    KeyDecoderMode mode;
    // A lone Esc: wait, then it is Esc.
    EXPECT_EQ(decodeKey("\x1b", false, mode).kind, KeyDecoding::Kind::NeedMore);
    KeyDecoding esc = decodeKey("\x1b", true, mode);
    EXPECT_EQ(esc.kind, KeyDecoding::Kind::Key);
    EXPECT_EQ(esc.key, KeyCode::Esc);
    EXPECT_EQ(esc.length, 1u);
    // Esc and a letter together: Alt+letter at once.
    KeyDecoding alt = decodeKey("\x1bx", false, mode);
    EXPECT_EQ(alt.key, KeyCode::AltX);
    EXPECT_EQ(alt.length, 2u);
    // Half a sequence waits; cut off by the delay it gives Esc and leaves
    // the rest as keys of their own.
    for (const char* partial : {"\x1b[", "\x1b[1;5", "\x1bO", "\x1b[[", "\xe2\x94"}) {
        EXPECT_EQ(decodeKey(partial, false, mode).kind, KeyDecoding::Kind::NeedMore) << partial;
        EXPECT_NE(decodeKey(partial, true, mode).kind, KeyDecoding::Kind::NeedMore) << partial;
    }
    // ESC [ cut off: the CSI loop runs out of bytes, so only the Esc (length 1) is taken and '['
    // is decoded next as a key of its own.
    EXPECT_EQ(decodeKey("\x1b[", true, mode).key, KeyCode::Esc);
    EXPECT_EQ(decodeKey("\x1b[", true, mode).length, 1u);
}

TEST(KeyDecoder, EightBitTerminalsSendAltAsTheMetaBit) {
    KeyDecoderMode mode;
    // With UTF-8 off, a byte of 0x80 or more is masked to seven bits: 0xF1 gives 'q', hence AltQ,
    // and 0xEC gives 'l', hence AltL.
    mode.utf8 = false;
    EXPECT_EQ(decodeKeys("\xf1\xec", mode), (std::vector<KeyCode>{KeyCode::AltQ, KeyCode::AltL}));
}

TEST(KeyDecoder, TypedTextFollowsTheCodePage) {
    KeyDecoderMode mode;
    // The same decoder maps a typed character to a different byte depending on the code page in
    // the mode.
    mode.codePage = CodePage::Cp850;
    EXPECT_EQ(decodeKeys("\xc3\xb8", mode), std::vector<KeyCode>{KeyCode(0x9B)});  // o with stroke
    mode.codePage = CodePage::Cp862;
    EXPECT_EQ(decodeKeys("\xd7\x90", mode), std::vector<KeyCode>{KeyCode(0x80)});  // alef
}

// Every offset of a long pseudo-random byte string is decoded once as complete, so any start, even
// mid-sequence, must give a Key or Ignored that consumes at least one byte and no more than
// remain.
TEST(KeyDecoder, NoInputMakesItLoseItsPlace) {
    // Every byte string decodes to the end, consuming at least one byte per step.
    KeyDecoderMode mode;
    std::string bytes;
    // The formula just spreads values over all 256 byte values, escapes and high bytes included.
    for (int i = 0; i < 4000; ++i) bytes.push_back(static_cast<char>((i * 7919 + i / 3) % 256));
    for (std::size_t start = 0; start < bytes.size(); ++start) {
        std::string_view rest(bytes);
        rest.remove_prefix(start);
        KeyDecoding d = decodeKey(rest, true, mode);
        ASSERT_NE(d.kind, KeyDecoding::Kind::NeedMore);
        ASSERT_GE(d.length, 1u);
        ASSERT_LE(d.length, rest.size());
    }
}

}  // namespace
}  // namespace quib
