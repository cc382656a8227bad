// The import's packet readers in memory: AREAS lines, the format a plain
// file shows, and the splitter over every framing.  Splitting stops at the
// end or at damage, never loops, and never reports more than it read; its
// copy-free form gives the same messages.
#include "fuzz/fuzz_util.h"
#include "reader/import/packet.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);

    for (std::string_view line : fuzz::split(text, "\n")) {
        std::string error;
        auto entry = quib::parseAreasLine(line, &error);
        if (entry && !error.empty()) fuzz::fail("AREAS line both read and refused");
        if (entry && entry->prefix.empty()) fuzz::fail("AREAS entry without a prefix");
    }
    (void)quib::detectFormat(text);

    for (quib::MessageFormat format : {quib::MessageFormat::NewsBatch, quib::MessageFormat::Mailbox,
                                       quib::MessageFormat::Mmdf, quib::MessageFormat::LengthPrefixed}) {
        (void)quib::defaultKind(format);
        quib::MessageSplitter splitter(format, text);
        quib::MessageSplitter viewing(format, text);  // the copy-free split, in step
        std::string message, scratch;
        std::string_view viewed;
        std::size_t count = 0;
        std::uint64_t lastOffset = 0;
        while (splitter.next(message)) {
            if (++count > size + 1) fuzz::fail("splitter does not end");
            if (message.size() > size) fuzz::fail("message longer than the data");
            if (splitter.position() > size) fuzz::fail("splitter position past the end");
            if (splitter.messageOffset() > splitter.position())
                fuzz::fail("message offset past the position");
            if (count > 1 && splitter.messageOffset() <= lastOffset)
                fuzz::fail("message offsets do not grow");
            lastOffset = splitter.messageOffset();
            if (!viewing.next(viewed, scratch) || viewed != message)
                fuzz::fail("copy-free split differs from the copying one");
        }
        if (viewing.next(viewed, scratch)) fuzz::fail("copy-free split finds more messages");
        if (viewing.damage() != splitter.damage()) fuzz::fail("copy-free split reports other damage");
    }
    std::string lf;
    quib::appendWithLf(text, lf);
    std::size_t pairs = 0;
    for (std::size_t at = text.find("\r\n"); at != std::string_view::npos; at = text.find("\r\n", at + 2))
        ++pairs;
    if (lf.size() != size - pairs) fuzz::fail("appendWithLf did not take exactly the CRs of CR LF");
    return 0;
}
