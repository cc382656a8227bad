/*
 * Case-insensitive ASCII comparison through asciiLower, and a clamped decimal parser that reads
 * leading digits after whitespace and an optional sign.
 */
#include "reader/app/base/text.h"

namespace quib {

bool equalsNoCase(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (asciiLower(a[i]) != asciiLower(b[i])) return false;
    return true;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    return text.size() >= prefix.size() && equalsNoCase(text.substr(0, prefix.size()), prefix);
}

long long parseDecimal(std::string_view text, long long lo, long long hi) {
    std::size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\n' || text[i] == '\r' ||
                               text[i] == '\f' || text[i] == '\v'))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Accumulate as a negative magnitude so LLONG_MIN fits; stop growing once
    // past any clamp range, which keeps the arithmetic from overflowing.
    long long value = 0;
    constexpr long long kStop = -(1LL << 62);
    // Digits that arrive after the magnitude passes kStop / 10 are consumed but ignored, so value
    // * 10 never overflows and the later negation fits.
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        if (value > kStop / 10) value = value * 10 - (text[i] - '0');
    if (!negative) value = -value;
    // With no digits the value stays 0, which is clamped like any other value; "40000" with the
    // range -32768..32767 returns 32767.
    if (value < lo) return lo;
    if (value > hi) return hi;
    return value;
}

}  // namespace quib
