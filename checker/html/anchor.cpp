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

std::string CAnchor::MakeLink(std::string_view url, std::string_view text) {
    std::string link;
    link.reserve(url.size() + text.size() + 20);
    link += "<A HREF=\"";
    link += url;
    link += "\">";
    link += text.empty() ? std::string_view("[Image]") : text;
    link += "</A>";
    return link;
}

}  // namespace pagemind
