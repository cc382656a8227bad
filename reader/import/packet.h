// Reading the message containers an import is fed: the AREAS list of a
// packet, and the five ways one file holds several messages.  Everything
// here works on bytes in memory and never touches a file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quib {

// How the messages of one file are framed; the first letter of an area's
// encoding, or what a plain file's content shows.
enum class MessageFormat {
    NewsBatch,      // 'u': "#! rnews N" lines, each followed by N bytes
    Mailbox,        // 'm': messages separated by "From " lines
    Mmdf,           // 'M': each message between two lines of four Ctrl-A
    LengthPrefixed  // 'b' and 'B': 4-byte big-endian length, then the bytes
};

// Where the messages of an area go.
enum class MessageKind { Mail, News };

// One line of an AREAS file.
struct AreaEntry {
    std::string prefix;  // the message file is prefix + ".MSG"
    std::string name;    // the newsgroup of a news area
    MessageFormat format = MessageFormat::Mailbox;
    MessageKind kind = MessageKind::Mail;
    std::string description;
};

// Parses one AREAS line (its newline may be present).  An empty line gives
// an empty optional and no error; a malformed one sets `error`.
std::optional<AreaEntry> parseAreasLine(std::string_view line, std::string* error);

// The format a plain file's first bytes show, or nothing when they show
// none of the text framings (length-prefixed files cannot be recognised).
std::optional<MessageFormat> detectFormat(std::string_view head);

// The kind a plain file of a format gets unless forced.
MessageKind defaultKind(MessageFormat format);

// Splits a file's bytes into messages one at a time.  The splitter keeps a
// view of `data`, which must outlive it.  Messages come out with CR LF line
// ends turned into LF; mailbox messages lose their separator line and have
// one '>' taken off each ">From " line (">>From " and deeper too).
class MessageSplitter {
  public:
    MessageSplitter(MessageFormat format, std::string_view data);

    // Fills `out` with the next message and returns true; false at the end
    // of the data or at damage (then `damage()` says what and where).
    // Everything returned before damage was whole.
    bool next(std::string& out);
    // The same without a copy where none is needed: `out` is then a view of
    // the data; otherwise it views `scratch`, which holds the message.
    bool next(std::string_view& out, std::string& scratch);

    // Byte offset of the message last returned (of its framing line).
    std::uint64_t messageOffset() const { return messageOffset_; }
    // Bytes of the data consumed so far.
    std::uint64_t position() const { return pos_; }
    // Empty unless splitting stopped at damage: "offset N: what".
    const std::string& damage() const { return damage_; }

  private:
    bool nextNewsBatch(std::string_view& out, std::string& scratch);
    bool nextMailbox(std::string_view& out, std::string& scratch);
    bool nextMmdf(std::string_view& out, std::string& scratch);
    bool nextLengthPrefixed(std::string_view& out, std::string& scratch);
    void fail(std::uint64_t offset, const std::string& what);
    // Whether a news batch goes on at `pos` with its next "#! rnews" line
    // (with blank lines before it, when allowed) or ends there.
    bool batchContinuesAt(std::size_t pos, bool blankLinesBefore) const;
    // Where the body of the mailbox message whose header starts at `pos`
    // ends by its Content-Length field, when it has one and the next
    // message (or the end of the data) starts there; else npos.
    std::size_t contentLengthEnd(std::size_t pos) const;

    MessageFormat format_;
    std::string_view data_;
    std::size_t pos_ = 0;
    std::uint64_t messageOffset_ = 0;
    std::string damage_;
};

// Appends `text` to `out` with every CR LF turned into LF.
void appendWithLf(std::string_view text, std::string& out);

// `text` with every CR LF turned into LF: `text` itself when it holds no
// CR LF, else a copy made in `scratch`.
std::string_view withLf(std::string_view text, std::string& scratch);

}  // namespace quib
