// The HTML tokenizer and anchor extraction over a page someone else wrote.
// The parser is fed in pieces of any size, so the same page fed whole, byte
// by byte and in input-chosen chunk sizes must give the same anchors.
//
// Input: four chunk-size bytes, then the page.
#include "checker/app/app.h"
#include "checker/html/html.h"
#include "fuzz/fuzz_util.h"

namespace {

using Anchors = std::vector<std::pair<std::string, std::string>>;

Anchors anchorsOf(std::string_view page, const std::uint8_t* sizes, std::size_t sizeCount) {
    pagemind::CReferences references;
    pagemind::CHTMLParser parser(&pagemind::HtmlDtd, &references);
    if (sizeCount == 0) {
        parser.Parse(page.data(), page.size());
    } else {
        for (std::size_t i = 0; !page.empty(); ++i) {
            std::size_t n = std::min<std::size_t>(page.size(), sizes[i % sizeCount]);
            if (n == 1)
                parser.PutChar(static_cast<unsigned char>(page[0]));
            else
                parser.Parse(page.data(), n);
            page.remove_prefix(n);
        }
    }
    Anchors out;
    for (const auto& a : references.GetAnchors()) {
        out.emplace_back(a->GetURL(), a->GetText());
        (void)a->MakeLink();
        (void)pagemind::FormatLinkLine(*a);
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    std::uint8_t sizes[4];
    for (std::uint8_t& s : sizes) s = std::uint8_t(1 + in.byte() % 64);
    const std::string_view page = in.rest();

    const Anchors whole = anchorsOf(page, nullptr, 0);
    const std::uint8_t one = 1;
    if (anchorsOf(page, &one, 1) != whole) fuzz::fail("anchors differ when the page is fed byte by byte");
    if (anchorsOf(page, sizes, 4) != whole) fuzz::fail("anchors differ when the page is fed in chunks");

    // And as pagemind reads an anchor document: from its file.
    const std::string path = fuzz::scratchPath("page.html");
    fuzz::writeFile(path, page);
    pagemind::CReferences references;
    if (references.ReadAnchorDocument(path) != pagemind::TEXT_OK) fuzz::fail("anchor document not read");
    Anchors fromFile;
    for (const auto& a : references.GetAnchors()) fromFile.emplace_back(a->GetURL(), a->GetText());
    if (fromFile != whole) fuzz::fail("anchors differ when the page is read from its file");
    return 0;
}
