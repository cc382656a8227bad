// The anchor list of a run: filled by the HTML parser from the anchor
// document, then walked once by the run, which may insert the new location
// of a moved document so that it is visited next.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "checker/html/html.h"

namespace pagemind {
namespace {

constexpr std::size_t kAnchorBlockSize = 1024;

}  // namespace

TextId CReferences::ReadAnchorDocument(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return IDS_OPEN_INPUT_FAILED;
    CHTMLParser parser(&HtmlDtd, this);
    char block[kAnchorBlockSize];
    TextId result = TEXT_OK;
    for (;;) {
        ssize_t n = ::read(fd, block, sizeof block);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A document that cannot be read to its end (a directory, an I/O
            // error) would silently check only part of the links.
            result = IDS_OPEN_INPUT_FAILED;
            break;
        }
        if (n == 0) break;
        parser.Parse(block, std::size_t(n));
    }
    ::close(fd);
    // An A element still open at the end of the document is not a link.
    m_currentAnchor.reset();
    return result;
}

void CReferences::BeginAnchor(std::string_view url) {
    m_currentAnchor = std::make_unique<CAnchor>(this);
    m_currentAnchor->SetURL(url);
}

void CReferences::AddAnchorChar(char c) {
    if (m_currentAnchor) m_currentAnchor->AddChar(c);
}

void CReferences::AddAnchorChars(std::string_view run) {
    if (m_currentAnchor) m_currentAnchor->AddChars(run);
}

void CReferences::EndAnchor() {
    if (!m_currentAnchor) return;
    m_anchors.push_back(std::move(m_currentAnchor));
}

CAnchor* CReferences::NextAnchor() {
    if (m_position == m_anchors.end()) return nullptr;
    CAnchor* anchor = m_position->get();
    ++m_position;
    ++m_visited;
    return anchor;
}

void CReferences::InsertNextAnchor(std::unique_ptr<CAnchor> anchor) {
    m_position = m_anchors.insert(m_position, std::move(anchor));
}

}  // namespace pagemind
