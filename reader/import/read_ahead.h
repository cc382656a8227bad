// Splitting a message file on a helper thread, ahead of the thread that
// stores the messages.
//
// The helper is the first to read each message's bytes (finding its end,
// looking for CR LF, reading a news article's header fields), work that
// does not depend on what has been stored, so it overlaps the history and
// overview work of the storing thread.  Messages come out in file order,
// exactly as MessageSplitter gives them.
//
// The two threads share a ring of slots and hand over runs of them: the
// helper publishes every few dozen messages and sleeps while the ring is
// full, until half of it is free.  A wake-up costs far more than a message,
// so neither thread is woken per message.  The ring holds a bounded number
// of messages and, beyond the first, a bounded number of bytes, so memory
// does not grow with the file.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "reader/import/news_writer.h"
#include "reader/import/packet.h"

namespace quib {

class MappedFile;

struct SplitMessage {
    std::string_view bytes;      // into the mapped file, or into `copy`
    std::uint64_t offset = 0;    // of its framing in the file
    std::uint64_t end = 0;       // the splitter's position after it
    ArticleFields fields;        // read only for news
    std::string copy;            // the message when it had to be rewritten
};

enum class ReadFields { None, News };

class ReadAhead {
  public:
    // `file` must outlive this object.  The helper asks for its pages ahead
    // of use and gives back those a few megabytes behind the message taken
    // last (MappedFile::prefetch, release): a message's bytes are to be
    // used before the reader is that far past it.
    ReadAhead(MessageFormat format, MappedFile& file, ReadFields fields);
    // Stops the helper (wherever it is) and waits for it.
    ~ReadAhead();
    ReadAhead(const ReadAhead&) = delete;
    ReadAhead& operator=(const ReadAhead&) = delete;

    // The next message, or null at the end of the file or at damage.  It
    // stays valid until the next call.
    const SplitMessage* next();
    // Once next() has given null: empty, or the splitter's "offset N: what".
    const std::string& damage() const;

    struct Shared;

  private:
    std::unique_ptr<Shared> shared_;
};

}  // namespace quib
