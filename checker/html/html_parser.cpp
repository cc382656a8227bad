// The tokenizer over the HTML tables: only A elements make anchors, and only
// characters whose innermost element is the A itself go into the link text
// (text inside <B> within a link, and entity references, are left out).
#include "checker/html/html.h"

namespace pagemind {

CHTMLParser::CHTMLParser(const DtdTables* tables, CReferences* references)
    : CSGMLParser(tables), m_references(references) {}

void CHTMLParser::OnChar(int c) {
    if (GetTagStack().Top() == &GetTables()->tags[HTML_TAG_A]) m_references->AddAnchorChar(char(c));
}

void CHTMLParser::OnChars(std::string_view run) {
    if (GetTagStack().Top() == &GetTables()->tags[HTML_TAG_A]) m_references->AddAnchorChars(run);
}

void CHTMLParser::OnText(std::string_view) {}

void CHTMLParser::OnEndTag(const TagDef* tag) {
    if (tag == &GetTables()->tags[HTML_TAG_A]) m_references->EndAnchor();
}

void CHTMLParser::OnEntity(int) {}

void CHTMLParser::OnStartTag(const TagDef* tag) {
    if (tag == &GetTables()->tags[HTML_TAG_A])
        m_references->BeginAnchor(GetAttributeValue(HTML_ATTRIBUTE_HREF));
}

}  // namespace pagemind
