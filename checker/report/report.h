// checker/report/report.h: the result page of a checking run.
//
// The page is made of fixed pieces with CR LF line ends; the printed dates
// end in a lone line feed.  URLs of links keep the form the anchor document
// wrote them in (see CAnchor::MakeLink), link texts and values that come
// from servers (a Location, a Last-Modified) are HTML-escaped.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "checker/html/html.h"
#include "checker/http/http.h"

namespace pagemind {

// The product's home page behind the "Pagemind" link (a build setting).
std::string_view GetHomePageURL();

// & < > " and ' as character references; everything else unchanged.
std::string EscapeHTML(std::string_view text);

// The pieces of the page, as bytes.  Settings come from the references;
// times are passed in so that the caller owns the clock.
std::string FormatPageHead(const CReferences& references, CalendarTime startTime);
std::string FormatMovedEntry(const CAnchor& anchor, std::string_view location);
// Without a value: "Date N/A".  The value begins with the blank that
// followed the header name.
std::string FormatDatedEntry(const CAnchor& anchor, std::optional<std::string_view> lastModified);
std::string FormatErrorEntry(const CAnchor& anchor, TextId text);
std::string FormatPageFoot(int visitedCount, CalendarTime endTime);

// The result file of one run.  It is written beside the result path to a
// temporary of its own ("<path>.XXXXXX.tmp", created new) and renamed over
// the result path by WritePageFoot, so an earlier page stays whole until the
// new one is complete.  Every call returns TEXT_OK or
// IDS_WRITE_RESULT_FAILED, and WritePageHead IDS_RESULT_IS_DIRECTORY for a
// result path that names a directory; after a failure the temporary is
// removed, the old page is left alone and later calls do nothing but fail.
// The references must outlive the page.
class CResultPage {
  public:
    explicit CResultPage(const CReferences& references) : m_references(references) {}
    ~CResultPage();  // removes a page that was never finished
    CResultPage(const CResultPage&) = delete;
    CResultPage& operator=(const CResultPage&) = delete;

    TextId WritePageHead(const std::string& resultPath, CalendarTime startTime);
    // Always written.
    TextId WriteMovedEntry(const CAnchor& anchor, std::string_view location);
    // With a date always written; without one ("Date N/A") only when the run
    // includes unknown dates.
    TextId WriteDatedEntry(const CAnchor& anchor, std::optional<std::string_view> lastModified);
    // Only when the run includes unknown dates.
    TextId WriteErrorEntry(const CAnchor& anchor, TextId text);
    // Writes the end with the references' visited count and puts the page
    // in place.
    TextId WritePageFoot(CalendarTime endTime);

    bool IsOpen() const { return m_fd >= 0; }

  private:
    // Appends to the buffer, written out when it is full and at the foot.
    TextId Write(std::string_view bytes);
    TextId Flush();
    TextId Fail(TextId why = IDS_WRITE_RESULT_FAILED);

    static constexpr std::size_t kWriteBufferSize = 64 * 1024;

    const CReferences& m_references;
    std::string m_resultPath;
    std::string m_tempPath;
    int m_fd = -1;
    bool m_failed = false;
    std::string m_pending;  // written bytes not yet in the file
};

}  // namespace pagemind
