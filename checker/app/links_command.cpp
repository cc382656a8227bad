// `pagemind --links FILE`: shows what a run would check, one anchor a line.
// URL and text are escaped so that each anchor stays on one line and the
// two fields stay apart, whatever bytes the document holds.
#include <cerrno>
#include <cstring>

#include "checker/app/app.h"
#include "checker/html/html.h"

namespace pagemind {
namespace {

void AppendEscaped(std::string& line, std::string_view text) {
    for (char c : text) {
        switch (c) {
            case '\t':
                line += "\\t";
                break;
            case '\n':
                line += "\\n";
                break;
            case '\r':
                line += "\\r";
                break;
            case '\\':
                line += "\\\\";
                break;
            default:
                line += c;
        }
    }
}

}  // namespace

std::string FormatLinkLine(const CAnchor& anchor) {
    std::string line;
    line.reserve(anchor.GetURL().size() + anchor.GetText().size() + 2);
    AppendEscaped(line, anchor.GetURL());
    line += '\t';
    AppendEscaped(line, anchor.GetText());
    line += '\n';
    return line;
}

int RunLinksCommand(const std::string& path, std::FILE* out, std::FILE* err) {
    CReferences references;
    if (TextId failure = references.ReadAnchorDocument(path)) {
        std::fprintf(err, "pagemind: %s: %.*s\n", path.c_str(), int(LoadText(failure).size()),
                     LoadText(failure).data());
        return 1;
    }
    std::string listing;
    for (const auto& anchor : references.GetAnchors()) listing += FormatLinkLine(*anchor);
    if (std::fwrite(listing.data(), 1, listing.size(), out) != listing.size() || std::fflush(out) != 0) {
        std::fprintf(err, "pagemind: writing the list of links: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace pagemind
