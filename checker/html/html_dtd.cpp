// The built-in HTML tables: tag names with their content kinds and attribute
// lists, and the entity names.  The order of each list is what the binary
// searches of the tokenizer rely on; a test checks it.
#include "checker/html/html.h"

namespace pagemind {
namespace {

// Gives the element count of a real array at compile time, as an int to match the count fields of
// TagDef and DtdTables; every use here is on an array of this file, so each count follows its
// initializer.
#define COUNT(a) int(sizeof(a) / sizeof((a)[0]))

// Attribute lists are shared, kIdIndexLang by most rows. Each must stay ascending under
// case-insensitive comparison, because FindAttribute binary-searches it with CompareFolded; a name
// out of order may not be found, and then its value is never collected. A list index is also the
// slot in m_attributePresent and m_attributeValues, so no list may pass MAX_ATTRIBUTES (20);
// kInput, at 11 names, is the longest.
const char* const kIdIndexLang[] = {"ID", "INDEX", "LANG"};
const char* const kImage[] = {"ALIGN", "ISMAP", "LANG", "SEETHRU", "SRC"};
const char* const kImg[] = {"ALIGN", "ALT", "ISMAP", "SEETHRU", "SRC"};
const char* const kInput[] = {"ALIGN", "CHECKED", "DISABLED", "ERROR", "MAX",  "MIN",
                              "NAME",  "SIZE",    "SRC",      "TYPE",  "VALUE"};
const char* const kLi[] = {"ID", "INDEX", "LANG", "SRC"};
const char* const kLink[] = {"HREF", "IDREF", "METHODS", "REL", "REV"};
const char* const kNextId[] = {"N"};
const char* const kNote[] = {"ID", "INDEX", "LANG", "ROLE"};
const char* const kOption[] = {"DISABLED", "LANG", "SELECTED"};
const char* const kAlignIdIndexLang[] = {"ALIGN", "ID", "INDEX", "LANG"};
const char* const kTab[] = {"ALIGN", "AT"};
// HREF must stay at index 1, the slot HTML_ATTRIBUTE_HREF names and CHTMLParser::OnStartTag reads;
// a name sorting before it would shift it, and anchors would take another attribute's value as
// their URL. Unlisted names, such as ADD_DATE in bookmark files, are skipped.
const char* const kA[] = {"EFFECT", "HREF", "ID", "METHODS", "NAME", "PRINT", "REL", "REV", "SHAPE", "TITLE"};
const char* const kId[] = {"ID"};
const char* const kCell[] = {"ALIGN", "COLSPAN", "ROWSPAN", "TAG"};
const char* const kHref[] = {"HREF"};
const char* const kChanged[] = {"ID", "IDREF"};
const char* const kDl[] = {"COMPACT", "ID", "INDEX"};
const char* const kFig[] = {"ALIGN", "ID", "INDEX", "ISMAP", "LANG", "SRC"};
const char* const kForm[] = {"ACTION", "ID", "INDEX", "LANG", "METHOD"};
const char* const kHtmlPlus[] = {"FORMS", "VERSION"};
const char* const kOl[] = {"COMPACT", "ID", "INDEX", "LANG"};
const char* const kRender[] = {"STYLE", "TAG"};
const char* const kSelect[] = {"ERROR", "LANG", "NAME", "SEVERAL"};
const char* const kTable[] = {"BORDER", "ID", "INDEX", "LANG"};
const char* const kTextArea[] = {"COLS", "DISABLED", "ERROR", "LANG", "NAME", "ROWS"};
const char* const kUl[] = {"COMPACT", "ID", "INDEX", "LANG", "PLAIN", "WRAP"};

// ROW takes the count from the list itself, so the two cannot disagree; BARE leaves it at 0, so
// FindName searches nothing and no attribute value of that tag is collected.
#define ROW(name, attributes, kind) \
    { name, attributes, COUNT(attributes), kind }
#define BARE(name, kind) \
    { name, nullptr, 0, kind }

// Rows ascend as CompareFolded orders them, for FindTag's binary search: digits fold before
// letters, so H1 to H7 precede HEAD, and a prefix sorts first, so HTML precedes HTMLPLUS. Row 0
// must stay A. BLOCKQUOTE, at 10 letters, sets m_longestTagName. CONTENT_EMPTY rows (BR, IMG, P,
// LI, DT, DD and others) are never pushed, so their end tags close nothing; inside LISTING,
// PLAINTEXT or XMP everything up to their own end tag is text.
const TagDef kHtmlTags[] = {
    ROW("A", kA, CONTENT_MIXED),
    ROW("ABBREV", kIdIndexLang, CONTENT_MIXED),
    ROW("ABSTRACT", kIdIndexLang, CONTENT_MIXED),
    ROW("ACRONYM", kIdIndexLang, CONTENT_MIXED),
    ROW("ADDED", kIdIndexLang, CONTENT_MIXED),
    BARE("ADDRESS", CONTENT_MIXED),
    ROW("ARG", kIdIndexLang, CONTENT_MIXED),
    BARE("B", CONTENT_MIXED),
    ROW("BASE", kHref, CONTENT_MIXED),
    BARE("BLOCKQUOTE", CONTENT_MIXED),
    BARE("BODY", CONTENT_MIXED),
    BARE("BOX", CONTENT_MIXED),
    ROW("BR", kIdIndexLang, CONTENT_EMPTY),
    ROW("BYLINE", kIdIndexLang, CONTENT_MIXED),
    ROW("CAPTION", kIdIndexLang, CONTENT_MIXED),
    ROW("CHANGED", kChanged, CONTENT_MIXED),
    ROW("CITE", kIdIndexLang, CONTENT_MIXED),
    ROW("CMD", kIdIndexLang, CONTENT_MIXED),
    ROW("CODE", kIdIndexLang, CONTENT_MIXED),
    BARE("COMMENT", CONTENT_MIXED),
    ROW("DD", kIdIndexLang, CONTENT_EMPTY),
    ROW("DFN", kIdIndexLang, CONTENT_MIXED),
    ROW("DIR", kIdIndexLang, CONTENT_MIXED),
    ROW("DL", kDl, CONTENT_MIXED),
    ROW("DT", kIdIndexLang, CONTENT_EMPTY),
    ROW("EM", kIdIndexLang, CONTENT_MIXED),
    ROW("FIG", kFig, CONTENT_MIXED),
    ROW("FOOTNOTE", kIdIndexLang, CONTENT_MIXED),
    ROW("FORM", kForm, CONTENT_MIXED),
    ROW("H1", kIdIndexLang, CONTENT_MIXED),
    ROW("H2", kIdIndexLang, CONTENT_MIXED),
    ROW("H3", kIdIndexLang, CONTENT_MIXED),
    ROW("H4", kIdIndexLang, CONTENT_MIXED),
    ROW("H5", kIdIndexLang, CONTENT_MIXED),
    ROW("H6", kIdIndexLang, CONTENT_MIXED),
    ROW("H7", kIdIndexLang, CONTENT_MIXED),
    BARE("HEAD", CONTENT_MIXED),
    ROW("HR", kIdIndexLang, CONTENT_EMPTY),
    BARE("HTML", CONTENT_MIXED),
    ROW("HTMLPLUS", kHtmlPlus, CONTENT_MIXED),
    ROW("I", kIdIndexLang, CONTENT_MIXED),
    ROW("IMAGE", kImage, CONTENT_EMPTY),
    ROW("IMG", kImg, CONTENT_EMPTY),
    ROW("INPUT", kInput, CONTENT_EMPTY),
    BARE("ISINDEX", CONTENT_EMPTY),
    ROW("KBD", kIdIndexLang, CONTENT_MIXED),
    ROW("L", kAlignIdIndexLang, CONTENT_MIXED),
    ROW("LI", kLi, CONTENT_EMPTY),
    ROW("LINK", kLink, CONTENT_EMPTY),
    BARE("LISTING", CONTENT_LITERAL),
    ROW("LIT", kIdIndexLang, CONTENT_MIXED),
    ROW("MARGIN", kIdIndexLang, CONTENT_MIXED),
    ROW("MATH", kId, CONTENT_MIXED),
    ROW("MENU", kIdIndexLang, CONTENT_MIXED),
    ROW("NEXTID", kNextId, CONTENT_EMPTY),
    ROW("NOTE", kNote, CONTENT_EMPTY),
    ROW("OL", kOl, CONTENT_MIXED),
    ROW("OPTION", kOption, CONTENT_EMPTY),
    BARE("OVER", CONTENT_MIXED),
    ROW("P", kAlignIdIndexLang, CONTENT_EMPTY),
    ROW("PERSON", kIdIndexLang, CONTENT_MIXED),
    BARE("PLAINTEXT", CONTENT_LITERAL),
    ROW("PRE", kIdIndexLang, CONTENT_MIXED),
    ROW("Q", kIdIndexLang, CONTENT_MIXED),
    ROW("QUOTE", kIdIndexLang, CONTENT_MIXED),
    ROW("REMOVED", kIdIndexLang, CONTENT_MIXED),
    ROW("RENDER", kRender, CONTENT_MIXED),
    ROW("S", kIdIndexLang, CONTENT_MIXED),
    ROW("SAMP", kIdIndexLang, CONTENT_MIXED),
    ROW("SELECT", kSelect, CONTENT_MIXED),
    ROW("STRONG", kIdIndexLang, CONTENT_MIXED),
    ROW("SUB", kIdIndexLang, CONTENT_MIXED),
    ROW("SUP", kIdIndexLang, CONTENT_MIXED),
    ROW("TAB", kTab, CONTENT_EMPTY),
    ROW("TABLE", kTable, CONTENT_MIXED),
    ROW("TD", kCell, CONTENT_MIXED),
    ROW("TEXTAREA", kTextArea, CONTENT_MIXED),
    ROW("TH", kCell, CONTENT_MIXED),
    ROW("TITLE", kIdIndexLang, CONTENT_MIXED),
    ROW("TR", kId, CONTENT_MIXED),
    ROW("TT", kIdIndexLang, CONTENT_MIXED),
    ROW("U", kIdIndexLang, CONTENT_MIXED),
    ROW("UL", kUl, CONTENT_MIXED),
    ROW("VAR", kIdIndexLang, CONTENT_MIXED),
    BARE("XMP", CONTENT_LITERAL),
};

// Plain byte order puts every capitalised name before the lower-case ones, and 'E' (0x45) below
// 'a' (0x61) puts AElig ahead of Aacute. A listed name swallows the character that ends it; an
// unlisted one reaches the text as '&', the name and that character.
const char* const kHtmlEntities[] = {
    "AElig",  "Aacute", "Acirc",  "Agrave", "Aring",  "Atilde", "Auml",   "Ccedil", "ETH",    "Eacute",
    "Ecirc",  "Egrave", "Euml",   "Iacute", "Icirc",  "Igrave", "Iuml",   "Ntilde", "Oacute", "Ocirc",
    "Ograve", "Oslash", "Otilde", "Ouml",   "THORN",  "Uacute", "Ucirc",  "Ugrave", "Uuml",   "Yacute",
    "aacute", "acirc",  "aelig",  "agrave", "amp",    "aring",  "atilde", "auml",   "ccedil", "eacute",
    "ecirc",  "egrave", "eth",    "euml",   "gt",     "iacute", "icirc",  "igrave", "iuml",   "lt",
    "ntilde", "oacute", "ocirc",  "ograve", "oslash", "otilde", "ouml",   "quot",   "szlig",  "thorn",
    "uacute", "ucirc",  "ugrave", "uuml",   "yacute", "yuml",
};

// The counts the header promises; a row added or removed means changing the header comment and
// these together.
static_assert(COUNT(kHtmlTags) == 85);
static_assert(COUNT(kHtmlEntities) == 66);

}  // namespace

const DtdTables HtmlDtd = {kHtmlTags, COUNT(kHtmlTags), kHtmlEntities, COUNT(kHtmlEntities)};

}  // namespace pagemind
