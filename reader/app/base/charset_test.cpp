/*
 * Checks the charset tables in both directions. First toDisplay is tried on chosen bytes of each
 * set, then toTransfer must undo toDisplay across the letter ranges, and a few displayed bytes
 * with no transfer form must map to ASCII substitutes.
 */
#include "reader/app/base/charset.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(Charset, TranslatesHighBytesForDisplayAndBack) {
    struct Case {
        Charset charset;
        std::uint8_t transfer, display;
        const char* why;
    };
    const Case cases[] = {
        {Charset::Iso8859_1, 0xE9, 0x82, "e acute"},
        {Charset::Iso8859_1, 0xA0, ' ', "no-break space shows blank"},
        {Charset::Iso8859_1, 0x85, ' ', "C1 controls show blank"},
        {Charset::Iso8859_1, 0xAD, '-', "soft hyphen"},
        {Charset::Iso8859_1, 0xB8, ',', "cedilla"},
        {Charset::Iso8859_8, 0xE0, 0x80, "alef"},
        {Charset::Iso8859_8, 0xFA, 0x9A, "tav"},
        {Charset::Iso8859_8, 0xE9 - 0x20, ' ', "not a letter"},
        {Charset::None, 0xE9, 0xE9, "no table"},
        {Charset::Iso8859_1, 'e', 'e', "ASCII passes"},
    };
    for (const Case& c : cases) EXPECT_EQ(toDisplay(c.charset, c.transfer), c.display) << c.why;
}

TEST(Charset, DisplayedCharactersGoBackToWhatWasTransferred) {
    // The loop begins at 0xA1 because 0xA0 displays as a blank, which cannot lead back to it.
    for (int b = 0xA1; b <= 0xFF; ++b) {
        if (b == 0xAD || b == 0xB8) continue;  // shown as ASCII look-alikes
        EXPECT_EQ(toTransfer(Charset::Iso8859_1, toDisplay(Charset::Iso8859_1, std::uint8_t(b))), b) << b;
    }
    // For ISO 8859-8 only 0xE0 to 0xFA, the span from alef to tav in the cases above, must
    // round-trip.
    for (int b = 0xE0; b <= 0xFA; ++b)
        EXPECT_EQ(toTransfer(Charset::Iso8859_8, toDisplay(Charset::Iso8859_8, std::uint8_t(b))), b) << b;
    // Display characters that Latin-1 lacks come back as the nearest ASCII look-alike rather than
    // a high byte.
    EXPECT_EQ(toTransfer(Charset::Iso8859_1, 0xC4), '-');  // line drawing has no Latin-1 form
    EXPECT_EQ(toTransfer(Charset::Iso8859_1, 0xDA), '+');
    EXPECT_EQ(toTransfer(Charset::Iso8859_1, 0x9F), 'f');
    EXPECT_EQ(toTransfer(Charset::Iso8859_8, 0xB3), ' ');
}

}  // namespace
}  // namespace quib
