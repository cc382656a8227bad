// The tokenizer's rules, each case fed whole, byte by byte, split in two at
// every position, and in 1024-byte chunks with the interesting part lying
// across a chunk boundary.  All must give the same events.
#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <random>
#include <string>

#include "checker/html/html.h"

namespace pagemind {
namespace {

// Writes the events as text: characters as themselves, start tags with
// their present attributes, "{...}" for literal text, "&[name]" for
// entities.
class RecordingParser : public CSGMLParser {
  public:
    // The tables pointer is handed to the base parser, so one recorder serves both the HTML tables
    // and the small custom table below.
    explicit RecordingParser(const DtdTables* tables = &HtmlDtd) : CSGMLParser(tables) {}
    // Every event is appended here in arrival order, and the tests compare the whole string with
    // the expected events.
    std::string log;

  protected:
    void OnChar(int c) override { log += char(c); }
    // Braces mark text the parser reports as literal. Inside XMP this lets "<{A} HREF=y>" be told
    // apart from a real start tag, which would be recorded as "<A HREF=y>".
    void OnText(std::string_view text) override { (log += '{').append(text) += '}'; }
    void OnEndTag(const TagDef* tag) override { (log += "</").append(tag->name) += '>'; }
    // The index is looked up in the parser's own tables, so a case run against kTinyDtd records
    // names from kTinyEntities.
    void OnEntity(int index) override { (log += "&[").append(GetTables()->entities[index]) += ']'; }
    void OnStartTag(const TagDef* tag) override {
        (log += '<').append(tag->name);
        // Attributes are written in table order, not document order. That is why "<A TITLE
        // HREF=x>" records "<A HREF=x TITLE=>". A present attribute with an empty value still
        // prints its "=".
        for (int i = 0; i < tag->attributeCount; ++i)
            if (IsAttributePresent(i))
                (((log += ' ').append(tag->attributes[i]) += '=') += GetAttributeValue(i));
        log += '>';
    }
};

// One Parse call over the whole document gives the baseline that the split feeds must reproduce.
std::string ParseWhole(std::string_view doc, const DtdTables* tables = &HtmlDtd) {
    RecordingParser p(tables);
    p.Parse(doc.data(), doc.size());
    return p.log;
}

std::string ParseByteByByte(std::string_view doc, const DtdTables* tables = &HtmlDtd) {
    RecordingParser p(tables);
    // Each byte is converted to unsigned char first, so a byte such as 0xE9 reaches PutChar as 233
    // rather than a negative int.
    for (char c : doc) p.PutChar(static_cast<unsigned char>(c));
    return p.log;
}

// With at equal to 0 the first call is empty, and with at equal to the size the second call is
// empty, so both empty feeds are exercised.
std::string ParseSplit(std::string_view doc, std::size_t at, const DtdTables* tables = &HtmlDtd) {
    RecordingParser p(tables);
    p.Parse(doc.data(), at);
    p.Parse(doc.data() + at, doc.size() - at);
    return p.log;
}

// A skipped declaration of the given length goes first (it raises no
// events), so the case starts just before a 1024-byte boundary.
std::string ParseIn1024ByteChunks(std::string_view doc, std::size_t padding,
                                  const DtdTables* tables = &HtmlDtd) {
    // The "<!", the x's and the ">" add up to exactly padding bytes, so the case starts at offset
    // padding. For example, padding 1020 with a 10-byte case puts bytes 1020 to 1029 across the
    // 1024 boundary. Padding must be at least 3.
    std::string padded = "<!" + std::string(padding - 3, 'x') + ">";
    padded += doc;
    RecordingParser p(tables);
    // Every chunk is 1024 bytes except possibly the last, which takes whatever remains.
    for (std::size_t at = 0; at < padded.size(); at += 1024)
        p.Parse(padded.data() + at, std::min<std::size_t>(1024, padded.size() - at));
    return p.log;
}

// The why text labels failures through SCOPED_TRACE. The events string is the exact log expected,
// and an empty string means no event at all.
struct TokenCase {
    const char* why;
    std::string doc;
    std::string events;
};

// Expected strings use the recorder's notation: upper-case tag and attribute names, "{...}" for
// literal text and "&[name]" for recognised entities.
const TokenCase kHtmlCases[] = {
    {"lower-case tags and attributes", "<a href=\"x.html\">Text</a>", "<A HREF=x.html>Text</A>"},
    {"unquoted value", "<A HREF=x.html>", "<A HREF=x.html>"},
    {"single-quoted value", "<A HREF='x.html'>", "<A HREF=x.html>"},
    {"blanks around =", "<A HREF = \"x.html\">", "<A HREF=x.html>"},
    {"anchor without HREF", "<A NAME=\"top\">Top</A>", "<A NAME=top>Top</A>"},
    {"attribute without value is present and empty", "<A HREF>x</A>", "<A HREF=>x</A>"},
    {"value-less attribute then another", "<A TITLE HREF=x>", "<A HREF=x TITLE=>"},
    {"= then > leaves an empty value", "<A HREF=>", "<A HREF=>"},
    {"unknown attribute is read and dropped", "<A FOO=\"a b\" HREF=x>", "<A HREF=x>"},
    {"unquoted value ends at a blank", "<A HREF=a b>", "<A HREF=a>"},
    {"later attribute wins", "<A HREF=x HREF=y>", "<A HREF=y>"},
    {"quoted value holds > blanks and line feeds", "<A HREF=\"a>b c\nd\">", "<A HREF=a>b c\nd>"},
    {"unterminated quote runs on", "<A HREF=\"x>y</A>z", ""},
    {"ampersand at top level is text", "AT&T<B>", "AT&T<B>"},
    {"unknown entity passes on its ending character, even <", "<BODY>AT&T<B>", "<BODY>AT&T<B>"},
    {"entity swallows ;", "<BODY>&amp;x", "<BODY>&[amp]x"},
    {"entity swallows any ending character", "<BODY>&amp x", "<BODY>&[amp]x"},
    {"entity swallows the < of a tag", "<BODY>&amp<B>", "<BODY>&[amp]B>"},
    {"entity names are case-sensitive", "<BODY>&Auml;&auml;&AUML;", "<BODY>&[Auml]&[auml]&AUML;"},
    {"unknown entity ended by &", "<BODY>&foo&amp;", "<BODY>&foo&amp;"},
    {"lone ampersand", "<BODY>& x", "<BODY>& x"},
    {"decimal reference", "<BODY>&#65;", "<BODY>A"},
    {"decimal reference keeps the low 8 bits", "<BODY>&#321;&#66;", "<BODY>AB"},
    {"hexadecimal reference gives nothing", "<BODY>&#x41;.", "<BODY>."},
    {"empty numeric reference gives nothing", "<BODY>&#;.", "<BODY>."},
    {"references are text outside Mixed elements", "&#65;&amp;", "&#65;&amp;"},
    {"comment ends at the first >", "<!-- a > b -->", " b -->"},
    {"<> is dropped", "a<>b", "ab"},
    {"< before a blank skips to >", "a < b > c", "a  c"},
    {"unknown tag skipped with its attributes", "<FOO HREF=x>text", "text"},
    {"literal element: tags inside are text", "<XMP><A HREF=y>no link</A></XMP><A HREF=z>z</A>",
     "<XMP><{A} HREF=y>no link<{/A}></XMP><A HREF=z>z</A>"},
    {"literal end tag in any case", "<XMP>x</xMp>y", "<XMP>x</XMP>y"},
    {"literal end tag must be followed at once by >", "<XMP>x</XMP >y", "<XMP>x<{/XMP }>y"},
    {"literal: << does not restart the match", "<XMP><</XMP>", "<XMP><{<}/XMP>"},
    {"plaintext keeps everything", "<PLAINTEXT><A HREF=x>y</A>&amp;", "<PLAINTEXT><{A} HREF=x>y<{/A}>&amp;"},
    {"stray end tag closes all but the outermost", "<HTML><BODY><A HREF=x>t</I>u</A>",
     "<HTML><BODY><A HREF=x>t</A></BODY>u"},
    {"end tag closes elements opened inside", "<B><I><TT>x</B>y", "<B><I><TT>x</TT></I></B>y"},
    {"</> closes the innermost element", "<B><I>x</>y", "<B><I>x</I>y"},
    {"</> with nothing open", "</>x", "x"},
    {"end tag of an Empty element is ignored", "<B>x</BR>y</B>", "<B>xy</B>"},
    {"Empty elements are not pushed", "<BR><B>x</B>", "<BR><B>x</B>"},
    {"end tag with junk before >", "<B>x</B junk>y", "<B>x</B>y"},
    {"/ inside a start tag name ends it as an end tag", "<B>x<B/>y", "<B>x</B>y"},
    {"line feed in text is delivered", "a\nb", "a\nb"},
    {"line feeds after a start tag are dropped", "<B>\n\nx", "<B>x"},
    {"line feed before a start tag is delivered", "a\n<B>", "a\n<B>"},
    {"line feed before an end tag is dropped", "<B>a\n</B>", "<B>a</B>"},
    {"line feed after an end tag is held as usual", "<B></B>\nx", "<B></B>\nx"},
    {"line feed before a skipped tag is delivered", "a\n<!-- c -->", "a\n"},
    {"line feed before a literal's < is dropped", "<XMP>a\n</XMP>", "<XMP>a</XMP>"},
    {"line feed before literal text is dropped too", "<XMP>a\n<b", "<XMP>a<{b}"},
    {"two line feeds", "a\n\nb", "a\n\nb"},
    {"line feed before an entity", "<BODY>a\n&amp;", "<BODY>a\n&[amp]"},
    {"carriage return is an ordinary character", "<B>\r\nx\r\n</B>", "<B>\r\nx\r</B>"},
    {"bytes above 0x7F are text and not name characters",
     "<B>\xe9<\xe9"
     "A>",
     "<B>\xe9"},
    {"a byte above 0x7F ends a tag name", "<A\xe9>", "<A>"},
    {"pending state at the end raises nothing", "<B>x\n", "<B>x"},
};

TEST(CSGMLParser, GivesTheSameEventsHoweverTheDocumentIsSplit) {
    for (const TokenCase& c : kHtmlCases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ParseWhole(c.doc), c.events);
        EXPECT_EQ(ParseByteByByte(c.doc), c.events);
        // The split point runs through size inclusive, so every cut, including the two with an
        // empty half, is tried.
        for (std::size_t at = 0; at <= c.doc.size(); ++at)
            ASSERT_EQ(ParseSplit(c.doc, at), c.events) << "split at " << at;
        // Padding runs from 1024 minus the size, where the case ends exactly at the boundary, up
        // to 1024, where it starts the second chunk. Every cut inside the case therefore falls on
        // the boundary once. The max with 8 keeps the declaration at least 8 bytes long.
        for (std::size_t padding = 1024 - c.doc.size(); padding <= 1024; ++padding)
            ASSERT_EQ(ParseIn1024ByteChunks(c.doc, std::max<std::size_t>(padding, 8)), c.events)
                << "padding " << padding;
    }
}

// A table with the two kinds the HTML tables do not use.
const char* const kNoAttributes[] = {"X"};
// The tags are listed in name order E, LIT, N, and each count matches its array: E has its one
// attribute X, while LIT and N have none.
const TagDef kTinyTags[] = {
    {"E", kNoAttributes, 1, CONTENT_ENTITIES},
    {"LIT", nullptr, 0, CONTENT_LITERAL},
    {"N", nullptr, 0, CONTENT_NOPUSH},
};
const char* const kTinyEntities[] = {"amp"};
// The counts 3 and 1 must equal the lengths of kTinyTags and kTinyEntities.
const DtdTables kTinyDtd = {kTinyTags, 3, kTinyEntities, 1};

TEST(CSGMLParser, UnderstandsTheKindsTheHtmlTablesLeaveOut) {
    const TokenCase cases[] = {
        {"kind 4 recognises entity references", "<E>&amp;&#65;", "<E>&[amp]A"},
        {"kind 7 is never pushed", "<E><N>x</N>&amp;", "<E><N>x&[amp]"},
        {"literal name longer than one letter", "<LIT>a</LI>b</LIT>", "<LIT>a<{/LI>}b</LIT>"},
        {"a mismatch consumes the <", "<LIT>a</LI</LIT>", "<LIT>a<{/LI<}/LIT>"},
    };
    // These cases are fed only whole and byte by byte.
    for (const TokenCase& c : cases) {
        SCOPED_TRACE(c.why);
        EXPECT_EQ(ParseWhole(c.doc, &kTinyDtd), c.events);
        EXPECT_EQ(ParseByteByByte(c.doc, &kTinyDtd), c.events);
    }
}

// Nothing here is asserted. The test fails only if the parser crashes or trips a sanitizer.
TEST(CSGMLParser, SurvivesEveryByteValueInEveryState) {
    // Each prefix drives the parser into a different state; every byte
    // value must then be taken without harm.
    const std::string prefixes[] = {"",         "<",         "<A",         "<A ",       "<A HREF",
                                    "<A HREF ", "<A HREF=",  "<A HREF=x",  "<B>",       "a\n",
                                    "a\n<",     "<BODY>&",   "<BODY>&#",   "<BODY>&am", "</",
                                    "<!",       "<A HREF='", "<A HREF=\"", "<XMP><",    "<XMP></X"};
    for (const std::string& prefix : prefixes) {
        for (int byte = 0; byte < 256; ++byte) {
            // A fresh parser for each prefix and byte value keeps states from one run from leaking
            // into the next.
            RecordingParser p;
            p.Parse(prefix.data(), prefix.size());
            // All 256 values are passed, including 0 and bytes above 0x7F.
            p.PutChar(static_cast<unsigned char>(byte));
            // The trailing "</A>x" makes the parser keep going after the odd byte, whatever state
            // that byte left it in.
            p.Parse("</A>x", 5);
        }
    }
}

TEST(CSGMLParser, FastRunsAgreeWithTheByteByByteSteps) {
    // Parse takes runs of bytes in one go; PutChar steps one byte at a time.
    // Seeded documents made of markup pieces must give the same events
    // whichever way and in whatever chunks they are fed.
    std::mt19937 random(8101995);
    // The pieces are fragments rather than whole constructs. Joining them at random leaves quotes,
    // literals, comments and entity references open across chunk cuts.
    const char* pieces[] = {"<A HREF=\"",
                            "<a href='",
                            "<A NAME=x HREF=",
                            "\"",
                            "'",
                            ">",
                            "<",
                            "</A>",
                            "</",
                            "<B>",
                            "</B>",
                            "<XMP>",
                            "</XMP>",
                            "</xmp",
                            "<BODY>",
                            "<DL><p>",
                            "<DT>",
                            "<!-- ",
                            "-->",
                            "&amp;",
                            "&#65;",
                            "&#x41;",
                            "&AMP",
                            "&",
                            "\n",
                            "\r\n",
                            " ",
                            "\t",
                            "=",
                            "text",
                            "\xe9",
                            "<IMG SRC=i.gif>",
                            "<FOO bar=baz>",
                            "<>",
                            "</>",
                            "<PLAINTEXT>"};
    for (int doc = 0; doc < 300; ++doc) {
        std::string text;
        // random() % 60 lies between 0 and 59, so each document has 1 to 60 pieces.
        int length = 1 + int(random() % 60);
        for (int k = 0; k < length; ++k) text += pieces[random() % std::size(pieces)];
        // The one-byte-at-a-time path serves as the reference that the run-taking Parse path must
        // match.
        const std::string expected = ParseByteByByte(text);
        ASSERT_EQ(ParseWhole(text), expected) << text;
        RecordingParser chunked;
        for (std::size_t at = 0; at < text.size();) {
            // Chunk sizes are drawn from 1 to 17 and trimmed to the bytes left, so the last chunk
            // never reads past the end.
            std::size_t n = std::min<std::size_t>(text.size() - at, 1 + random() % 17);
            chunked.Parse(text.data() + at, n);
            at += n;
        }
        ASSERT_EQ(chunked.log, expected) << text;
    }
}

TEST(HtmlDtd, TablesAreInTheOrderTheSearchesNeed) {
    // Tag and attribute names are compared without regard to case, as the parser matches them in
    // any case.
    auto folded = [](const char* a, const char* b) { return strcasecmp(a, b) < 0; };
    // The counts are pinned, so adding or removing a table entry makes this test fail until it is
    // updated.
    ASSERT_EQ(HtmlDtd.tagCount, 85);
    ASSERT_EQ(HtmlDtd.entityCount, 66);
    EXPECT_STREQ(HtmlDtd.tags[HTML_TAG_A].name, "A");
    EXPECT_STREQ(HtmlDtd.tags[HTML_TAG_A].attributes[HTML_ATTRIBUTE_HREF], "HREF");
    for (int i = 0; i < HtmlDtd.tagCount; ++i) {
        const TagDef& tag = HtmlDtd.tags[i];
        if (i > 0) {
            // The test requires strict order, which also rules out two tags with the same folded
            // name.
            EXPECT_TRUE(folded(HtmlDtd.tags[i - 1].name, tag.name)) << tag.name;
        }
        // No tag may declare more attributes than MAX_ATTRIBUTES.
        EXPECT_LE(tag.attributeCount, MAX_ATTRIBUTES);
        for (int k = 1; k < tag.attributeCount; ++k)
            EXPECT_TRUE(folded(tag.attributes[k - 1], tag.attributes[k]))
                << tag.name << " " << tag.attributes[k];
    }
    // Entity names are compared with strcmp because they are case-sensitive. In ASCII, "Auml"
    // sorts before "auml".
    for (int i = 1; i < HtmlDtd.entityCount; ++i)
        EXPECT_LT(std::strcmp(HtmlDtd.entities[i - 1], HtmlDtd.entities[i]), 0) << HtmlDtd.entities[i];
    // Every tag of the table is found again through the parser.
    for (int i = 0; i < HtmlDtd.tagCount; ++i) {
        // The expected log is the upper-case start tag alone, since nothing in the document closes
        // the element.
        std::string doc = std::string("<") + HtmlDtd.tags[i].name + ">";
        std::string lower = doc;
        for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
        // The lower-cased input must still find every entry, so "<a>" records "<A>". This checks
        // the search order and case folding together.
        EXPECT_EQ(ParseWhole(lower), doc);
    }
}

}  // namespace
}  // namespace pagemind
