/*
 * Checks the display code pages. A table pairs bytes of each of the three code pages with the
 * character they show, including the PC glyphs for control bytes and a blank for 0. A second test
 * sends every byte from 128 to 255 through codePageToUnicode and back through unicodeToCodePage.
 */
#include "reader/tui/code_page.h"

#include <gtest/gtest.h>

namespace quib {
namespace {

TEST(CodePage, ShowsBytesThroughTheirUnicodeMapping) {
    struct Case {
        CodePage page;
        std::uint8_t byte;
        char32_t ch;
    };
    const Case cases[] = {
        {CodePage::Cp437, 'A', U'A'},       {CodePage::Cp437, 0xC4, U'\u2500'},
        {CodePage::Cp437, 0xB3, U'\u2502'}, {CodePage::Cp437, 0xDA, U'\u250C'},
        {CodePage::Cp437, 0x82, U'\u00E9'}, {CodePage::Cp437, 0x01, U'\u263A'},
        {CodePage::Cp437, 0x00, U' '},      {CodePage::Cp437, 0x7F, U'\u2302'},
        {CodePage::Cp850, 0x9B, U'\u00F8'}, {CodePage::Cp850, 0xC4, U'\u2500'},
        {CodePage::Cp862, 0x80, U'\u05D0'}, {CodePage::Cp862, 0xB3, U'\u2502'},
    };
    // The byte is streamed as a number so a failure names which case broke.
    for (const Case& c : cases) EXPECT_EQ(codePageToUnicode(c.page, c.byte), c.ch) << int(c.byte);
}

TEST(CodePage, EveryHighByteMapsBackToItself) {
    for (CodePage page : {CodePage::Cp437, CodePage::Cp850, CodePage::Cp862}) {
        for (int b = 128; b < 256; ++b) {
            EXPECT_EQ(unicodeToCodePage(page, codePageToUnicode(page, std::uint8_t(b))), std::uint8_t(b));
        }
    }
    EXPECT_EQ(unicodeToCodePage(CodePage::Cp437, U'\u20AC'), std::nullopt);  // no euro sign
}

}  // namespace
}  // namespace quib
