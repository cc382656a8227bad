// URLs as anchor documents and servers write them: splitting, parts, the
// connection target and the request built from them.  Nothing in a URL
// may change the shape of the request.
#include "checker/http/http.h"
#include "fuzz/fuzz_util.h"

namespace {

// A part passes when it is absent or when its bytes lie inside the URL's own buffer, so every part
// must be a view into the input rather than a copy.
void checkInside(std::string_view url, const std::optional<std::string_view>& part) {
    if (part && (part->data() < url.data() || part->data() + part->size() > url.data() + url.size()))
        fuzz::fail("URL part outside the URL");
}

void checkRequest(std::string_view url) {
    const std::string request = pagemind::BuildHeadRequest(url);
    const pagemind::CTarget target = pagemind::GetTarget(url);
    // Every CR must be followed by LF and every LF preceded by CR, so the line count is the number
    // of CR LF pairs.
    std::size_t lines = 0;
    for (std::size_t i = 0; i < request.size(); ++i) {
        const char c = request[i];
        if (c == '\r' && (i + 1 == request.size() || request[i + 1] != '\n'))
            fuzz::fail("bare CR in request");
        if (c == '\n' && (i == 0 || request[i - 1] != '\r')) fuzz::fail("bare LF in request");
        if (c == '\n') ++lines;
    }
    // The request has one more line when the target is valid and its hostField is not empty.
    const std::size_t expected = target.valid && !target.hostField.empty() ? 5 : 4;
    if (lines != expected) fuzz::fail("request has " + std::to_string(lines) + " lines");
    const std::string_view first = std::string_view(request).substr(0, request.find("\r\n"));
    // The first space after "HEAD " must be the one nine bytes from the end. The path between them
    // then holds no space, so nothing from the URL can split the request line.
    if (first.substr(0, 5) != "HEAD " || first.find(' ', 5) != first.size() - 9 ||
        first.substr(first.size() - 9) != " HTTP/1.0")
        fuzz::fail("request line is not HEAD <path> HTTP/1.0: " + std::string(first));
    if (target.port < 0) fuzz::fail("negative port");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view url(reinterpret_cast<const char*>(data), size);
    const pagemind::URLParts parts = pagemind::SplitURL(url);
    for (const auto& part : {parts.scheme, parts.host, parts.path, parts.relative, parts.fragment})
        checkInside(url, part);
    // The host stops at the path, query or fragment and never carries user-info.
    if (parts.host && parts.host->find_first_of("@/?#") != std::string_view::npos)
        fuzz::fail("host holds more than host and port: " + std::string(*parts.host));
    // All 32 combinations of five flag bits are tried; the results are dropped and only a crash or
    // sanitizer report counts.
    for (unsigned flags = 0; flags < 32; ++flags) (void)pagemind::GetURLPart(url, flags);
    checkRequest(url);
    // The decoded URL goes through the same request checks, and decoding may only shorten it or
    // keep its length.
    const std::string decoded = pagemind::DecodeCharacterReferences(url);
    if (decoded.size() > url.size()) fuzz::fail("decoding character references made the URL longer");
    checkRequest(decoded);
    return 0;
}
