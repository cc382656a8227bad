// Message headers as other people's software writes them: readField for an
// input-chosen field name and start, summarize, and the value helpers
// (subject, author, Message-ID, References).
#include "fuzz/fuzz_util.h"
#include "reader/app/base/base.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    fuzz::Input in(data, size);
    const std::string name(in.piece(24));
    const long start = in.byte();
    const std::string_view message = in.rest();

    const std::string path = fuzz::scratchPath("message");
    fuzz::writeFile(path, message);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) fuzz::fail("cannot open " + path);
    (void)quib::readField(f, start, name);
    (void)quib::readField(f, 0, "Subject");
    std::rewind(f);
    quib::MessageSummary first = quib::summarize(f);
    const long end = std::ftell(f);
    if (end < 0 || std::size_t(end) > message.size()) fuzz::fail("summarize read past the end");
    (void)quib::summarize(f);  // the body read as a header
    std::fclose(f);
    if (first.subject.view().size() > 127) fuzz::fail("subject longer than 127");
    if (first.author.view().size() > 18) fuzz::fail("author longer than 18");

    // The helpers on the raw bytes, as a header value can hold anything.
    for (std::string_view value : {message, std::string_view(name)}) {
        if (quib::normalizeSubject(value).size() > 127) fuzz::fail("normalized subject longer than 127");
        if (quib::authorName(value).size() > 18) fuzz::fail("author name longer than 18");
        if (auto id = quib::extractMessageId(value)) {
            if (id->empty()) fuzz::fail("empty Message-ID returned");
            if (id->find('>') != std::string::npos) fuzz::fail("Message-ID keeps a '>'");
        }
        std::string stripped = quib::stripAngles(value);
        if (stripped.find_first_of("<>") != std::string::npos) fuzz::fail("angle left after stripAngles");
        (void)quib::isField(value, name);
    }
    return 0;
}
