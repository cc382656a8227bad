// The news half of opening a stored message.  The record in the spool file
// is a 32-bit little-endian length N and N bytes of article; the stream is
// left at the first byte of the article, and its length is checked against
// the file, so that a record cut short (a crash during import) is refused
// instead of read into the next day's garbage.
#include <sys/file.h>
#include <sys/stat.h>

#include <cstdint>
#include <string>

#include "reader/news/news.h"

namespace quib {

std::optional<MessageStream> openNewsMessage(RootWindow& root, NewsStore& store,
                                             const MessageSummary& summary) {
    MessageWindow box(root);
    const std::string id = summary.messageId.value_or("");
    Result<std::optional<ArticleLocation>> found = store.lookup(id);
    if (!found.ok()) {
        // A history that cannot answer is as bad as one without the article,
        // but the user should see why.
        reportError(box, "%s", found.status().message().c_str());
        return std::nullopt;
    }
    if (!found->has_value()) {
        reportError(box, "<%s> not found", id.c_str());
        return std::nullopt;
    }
    const ArticleLocation& where = **found;
    const char* path = where.spoolFile.c_str();

    MessageStream stream;
    stream.file.reset(std::fopen(path, "rbe"));
    if (!stream.file) {
        reportError(box, "%s: not found", path);
        return std::nullopt;
    }
    // The import step locks the spool exclusively while it appends.
    (void)::flock(fileno(stream.file.get()), LOCK_SH | LOCK_NB);
    if (fseeko(stream.file.get(), off_t(where.offset), SEEK_SET) != 0) {
        reportError(box, "%s: seek error", path);
        return std::nullopt;
    }
    unsigned char word[4];
    struct stat st;
    if (std::fread(word, 1, sizeof word, stream.file.get()) != sizeof word ||
        ::fstat(fileno(stream.file.get()), &st) != 0) {
        reportError(box, "%s: read error", path);
        return std::nullopt;
    }
    const std::uint64_t length = getLe32(word);
    const std::uint64_t first = std::uint64_t(where.offset) + sizeof word;
    if (length > std::uint64_t(st.st_size) - first) {
        reportError(box, "%s: read error", path);
        return std::nullopt;
    }
    stream.start = long(first);
    stream.length = long(length);
    return stream;
}

}  // namespace quib
