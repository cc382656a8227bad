// A server's answer to HEAD: finding the end of the header block, judging
// it, and writing its entry to a result page as a run does.
//
// Input: the asked URL up to the first line feed, then the answer's bytes.
#include "checker/app/app.h"
#include "checker/http/http.h"
#include "fuzz/fuzz_util.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    const std::size_t lf = input.find('\n');
    const std::string_view asked = lf == std::string_view::npos ? std::string_view() : input.substr(0, lf);
    std::string_view answer = lf == std::string_view::npos ? input : input.substr(lf + 1);

    // When a header end is found, everything after it is dropped, so only the header block is
    // judged; npos leaves the whole answer in place.
    const std::size_t end = pagemind::FindHeaderEnd(answer);
    if (end != std::string_view::npos) {
        if (end > answer.size()) fuzz::fail("header end past the answer");
        answer = answer.substr(0, end);
    }

    // Each kind of answer has its own rule: a Dated value starts with a blank, a Moved answer
    // carries a location, and a Failed answer has a nonzero text.
    const pagemind::CAnswer judged = pagemind::ClassifyAnswer(answer, asked);
    switch (judged.kind) {
        case pagemind::AnswerKind::Dated:
            if (judged.value.empty() || judged.value[0] != ' ') fuzz::fail("date value without its blank");
            break;
        case pagemind::AnswerKind::Moved:
            if (judged.value.empty()) fuzz::fail("move without a location");
            (void)pagemind::ResolveLocation(judged.value, asked);
            break;
        case pagemind::AnswerKind::Failed:
            if (judged.text == 0) fuzz::fail("failure without a text");
            break;
        case pagemind::AnswerKind::Undated:
            break;
    }
    (void)pagemind::ResolveLocation(asked, answer);

    pagemind::CReferences references;
    references.m_includeUnknown = true;
    pagemind::CResultPage page(references);
    if (page.WritePageHead(fuzz::scratchPath("result.html"), 1700000000) != pagemind::TEXT_OK)
        fuzz::fail("result page cannot be written");
    pagemind::CAnchor anchor(&references);
    anchor.SetURL(asked);
    anchor.SetText("link");
    pagemind::TextId written = pagemind::TEXT_OK;
    // The response is processed once with no earlier moves and once at kMaxMovesInARow. Both times
    // an entry must be written, and a next anchor may come only from a Moved answer.
    for (int moves : {0, pagemind::kMaxMovesInARow}) {
        std::unique_ptr<pagemind::CAnchor> next =
            pagemind::ProcessResponse(anchor, answer, asked, page, 0, moves, written);
        if (written != pagemind::TEXT_OK) fuzz::fail("entry not written");
        if (next && judged.kind != pagemind::AnswerKind::Moved) fuzz::fail("next anchor without a move");
    }
    return 0;
}
