// One link of the anchor document.
#include "checker/html/html.h"

namespace pagemind {

void CAnchor::AddChar(char c) {
    if (m_text.empty() && (c == '\t' || c == '\n' || c == '\r' || c == ' ')) return;
    m_text += c;
}

void CAnchor::AddChars(std::string_view run) {
    if (m_text.empty()) {
        while (!run.empty() && (run[0] == '\t' || run[0] == '\n' || run[0] == '\r' || run[0] == ' '))
            run.remove_prefix(1);
    }
    m_text += run;
}

std::string CAnchor::MakeLink() const { return MakeLink(m_url, m_text); }

// The URL is kept as the document wrote it, references and all, except
// for a double quote (possible in a single-quoted or unquoted HREF), which
// would end the attribute.  The text is plain characters by now (the parser
// has read the references), so its markup characters are escaped: "&#60;"
// in the document must not become a tag on the page.
std::string CAnchor::MakeLink(std::string_view url, std::string_view text) {
    std::string link;
    link.reserve(url.size() + text.size() + 20);
    link += "<A HREF=\"";
    for (char c : url) {
        if (c == '"')
            link += "&quot;";
        else
            link += c;
    }
    link += "\">";
    if (text.empty()) text = "[Image]";
    for (char c : text) {
        switch (c) {
            case '&':
                link += "&amp;";
                break;
            case '<':
                link += "&lt;";
                break;
            case '>':
                link += "&gt;";
                break;
            default:
                link += c;
        }
    }
    link += "</A>";
    return link;
}

}  // namespace pagemind
