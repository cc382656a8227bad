// The anchor list of a run: filled by the HTML parser from the anchor
// document, then walked once by the run, which may insert the new location
// of a moved document so that it is visited next.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>

#include "checker/html/html.h"

namespace pagemind {
namespace {

constexpr std::size_t kAnchorBlockSize = 1024;

}  // namespace

TextId CReferences::ReadAnchorDocument(const std::string& path) {
    // Not blocking in open: a named pipe without a writer would wait there.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return IDS_OPEN_INPUT_FAILED;
    struct stat st;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // A pipe or a device may never end, and a directory has no text.
        ::close(fd);
        return IDS_INPUT_NOT_A_FILE;
    }
    CHTMLParser parser(&HtmlDtd, this);
    char block[kAnchorBlockSize];
    TextId result = TEXT_OK;
    // The document as it was when opened: a file that keeps growing (a log
    // being written, say) still ends.
    std::uint64_t left = static_cast<std::uint64_t>(st.st_size);
    while (left > 0) {
        ssize_t n = ::read(fd, block, static_cast<std::size_t>(std::min<std::uint64_t>(sizeof block, left)));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            // A document that cannot be read to its end (an I/O error) would
            // silently check only part of the links.
            result = IDS_OPEN_INPUT_FAILED;
            break;
        }
        if (n == 0) break;  // cut short while being read: what was there is the document
        parser.Parse(block, std::size_t(n));
        left -= static_cast<std::uint64_t>(n);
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
