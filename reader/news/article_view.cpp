// The article view: one stored message shown page by page, read from its
// record on demand.  Lines are read in chunks of at most 4095 bytes, so
// neither a huge message nor a huge line is ever held whole.
//
// Paging back needs to know where earlier rows begin.  The row-start index
// keeps the offset of every 64th screen row reached (a checkpoint); a page
// is drawn by seeking to the checkpoint at or before its top row and laying
// out the rows up to the top without writing them.  One entry per row
// would make the index grow by 8 bytes for every row of the message, which
// for a 50 MB article is ten megabytes; with checkpoints it stays small and
// the extra layout costs at most 63 rows of reading per page.  It never
// holds more than 4096 checkpoints: past some 260,000 rows the spacing
// doubles and every other checkpoint goes, so the memory a message takes
// does not grow with it, and paging back lays out at most a few hundred
// rows more in a message of a million.
//
// A checkpoint in the middle of a wrapped line remembers that and the colour
// the line was drawn in, so that the rest of the line is not taken for a
// header line of its own and pages look the same however they are reached.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "reader/news/news.h"

namespace quib {
namespace {

constexpr std::size_t kChunkSize = 4095;
constexpr std::size_t kInitialRowCapacity = 256;
constexpr long kFirstSpacing = 64;  // rows from one checkpoint to the next, at first
constexpr std::size_t kMaxCheckpoints = 4096;
constexpr int kTabWidth = 8;

enum class RowKind : std::uint8_t {
    LineStart,
    Continuation,      // of a line, in `attr`
    NameContinuation,  // of a header field name: `attr` up to its blank, `after` from there
};

struct RowStart {
    std::uint32_t offset = 0;  // from the message's first byte
    Attribute attr = 0;
    Attribute after = 0;
    RowKind kind = RowKind::LineStart;
};

std::uint8_t rotate13(std::uint8_t c) {
    if ((c >= 'A' && c <= 'M') || (c >= 'a' && c <= 'm')) return std::uint8_t(c + 13);
    if ((c >= 'N' && c <= 'Z') || (c >= 'n' && c <= 'z')) return std::uint8_t(c - 13);
    return c;
}

}  // namespace

struct ArticleView::Impl {
    Impl(RootWindow& root, const Settings& settings, MessageOpener open, EndText endText)
        : settings(settings),
          open(std::move(open)),
          endText(std::move(endText)),
          window(root, 0, 0, root.width(), root.height() - (root.keyHelpShown() ? 1 : 0), nullptr) {
        columns = window.width();
        textRows = std::max(1, window.height() - 1);
        outChars.resize(std::size_t(columns));
        outAttrs.resize(std::size_t(columns));
    }

    // ---- Row starts -------------------------------------------------------

    // Notes where row `index` begins; kept for checkpoint rows only.  Rows
    // are noted in order, each before the next can be reached, so when the
    // index is full every checkpoint before this one is known.
    void setRow(long index, long offset, RowKind kind, Attribute attr, Attribute after = 0) {
        if (index % spacing != 0) return;
        auto i = std::size_t(index / spacing);
        while (i >= kMaxCheckpoints) {
            for (std::size_t j = 0; j < kMaxCheckpoints / 2; ++j) rows[j] = rows[2 * j];
            spacing *= 2;
            if (index % spacing != 0) return;
            i = std::size_t(index / spacing);
        }
        if (i >= rows.size()) {
            std::size_t capacity = std::min(kMaxCheckpoints, std::max(kInitialRowCapacity, i + i / 2));
            rows.reserve(capacity);
            rows.resize(capacity);
        }
        rows[i] = RowStart{std::uint32_t(offset - start), attr, after, kind};
    }
    const RowStart& checkpoint(long index) const { return rows[std::size_t(index / spacing)]; }

    void resetRows() {
        rows.clear();
        rows.shrink_to_fit();
        spacing = kFirstSpacing;
        setRow(0, start, RowKind::LineStart, 0);
        highest = 0;
        top = 0;
        bodyStart = -1;
        atEnd = false;
    }

    // ---- Reading ----------------------------------------------------------

    bool seek(long offset) {
        readPos = offset;
        readFailed = fseeko(stream->file.get(), off_t(offset), SEEK_SET) != 0;
        return !readFailed;
    }

    // The next piece of a line: up to and including its newline, at most
    // 4095 bytes, never past the message's end.  0 at the end.
    std::size_t readChunk() {
        lineOffset = readPos;
        lineLength = 0;
        if (readFailed) return 0;
        std::FILE* f = stream->file.get();
        const long room = std::min(long(kChunkSize), end - readPos);
        while (long(lineLength) < room) {
            int c = getc_unlocked(f);
            if (c == EOF) {
                readFailed = true;
                break;
            }
            line[lineLength++] = char(c);
            if (c == '\n') break;
        }
        readPos += long(lineLength);
        return lineLength;
    }
    bool chunkEndsLine() const { return lineLength > 0 && line[lineLength - 1] == '\n'; }
    std::string_view chunkText() const {
        std::string_view text(line.data(), lineLength);
        if (!text.empty() && text.back() == '\n') text.remove_suffix(1);
        return text;
    }
    static bool isContinuation(std::string_view text) {
        return !text.empty() && (text[0] == ' ' || text[0] == '\t');
    }
    bool messageEnded() const { return readFailed || readPos >= end; }

    // Reads past the rest of a line whose first chunk is in the buffer.
    void skipRestOfLine() {
        while (!chunkEndsLine() && !messageEnded() && readChunk() > 0) {
        }
    }

    // ---- Composing rows ---------------------------------------------------

    void putCell(std::uint8_t ch, Attribute attr) {
        outChars[std::size_t(column)] = ch;
        outAttrs[std::size_t(column)] = attr;
        ++column;
    }

    // Writes the composed cells of the screen row, then clears the rest of
    // it in clearAttr.  Rows above the top row are only laid out.
    void writeRow(Attribute clearAttr) {
        if (current - 1 < top) return;
        window.moveTo(0, screenRow);
        int x = 0;
        while (x < column) {
            int runEnd = x + 1;
            while (runEnd < column && outAttrs[std::size_t(runEnd)] == outAttrs[std::size_t(x)]) ++runEnd;
            window.setAttribute(outAttrs[std::size_t(x)]);
            window.putString(std::string_view(reinterpret_cast<const char*>(outChars.data()) + x,
                                              std::size_t(runEnd - x)));
            x = runEnd;
        }
        if (column < columns) {
            window.setAttribute(clearAttr);
            window.moveTo(column, screenRow);
            window.clearToEnd();
        }
        ++screenRow;
    }

    // A header line's field name is never rotated: only what follows it.
    std::uint8_t shown(std::uint8_t c, bool rotate) const {
        if (c == '\r') return ' ';
        if (rotate && rotation == 13) c = rotate13(c);
        if (c >= 128) c = toDisplay(settings.charset, c);
        return c;
    }

    // Draws the line whose first chunk is in the buffer, starting a new row
    // at lineStart (of kind `kind`; a continuation goes on at its checkpoint).  A header line starts
    // in its field name (`inName`): the name and the blank or tab ending it are drawn in `before` and
    // never rotated, the rest in `after`.  The rest of the line's last row is cleared in `clear`.
    // Returns true when the page filled up in the middle of the line; `nextByte` is then where the
    // next page goes on.
    bool drawLine(long lineStart, RowKind kind, Attribute before, Attribute after, bool inName,
                  Attribute clear) {
        setRow(current, lineStart, kind, before, after);
        ++current;
        column = 0;
        for (;;) {
            for (std::size_t i = 0; i < lineLength; ++i) {
                const long offset = lineOffset + long(i);
                const auto c = std::uint8_t(line[i]);
                if (c == '\n') {
                    writeRow(clear);
                    return false;
                }
                const Attribute attr = inName ? before : after;
                if (column == columns) {
                    writeRow(attr);
                    if (inName)
                        setRow(current, offset, RowKind::NameContinuation, before, after);
                    else
                        setRow(current, offset, RowKind::Continuation, after);
                    if (screenRow == textRows) {
                        nextByte = offset;
                        return true;
                    }
                    ++current;
                    column = 0;
                }
                if (c == '\t') {
                    int stop = std::min(columns, (column / kTabWidth + 1) * kTabWidth);
                    while (column < stop) putCell(' ', attr);
                } else {
                    putCell(shown(c, !inName), attr);
                }
                if (c == ' ' || c == '\t') inName = false;
            }
            if (messageEnded() || readChunk() == 0) break;
        }
        writeRow(clear);
        return false;
    }

    // ---- Pages ------------------------------------------------------------

    void draw() {
        if (!stream) return;
        Screen& screen = window.screen();
        screen.biosOutput(true);
        const ArticleColors& colors = settings.articleColors;

        top = std::min(top, highest);
        current = top - top % spacing;
        screenRow = 0;
        const RowStart first = checkpoint(current);
        seek(start + long(first.offset));
        bool midLine = false;
        bool pending = false;  // a line's first chunk is already in the buffer

        // A header line's last row is cleared in the header colour, a body
        // line's in its own.
        const bool bodyRow = bodyStart >= 0 && bodyStart < current;
        if (first.kind == RowKind::Continuation && readChunk() > 0) {
            midLine = drawLine(start + long(first.offset), first.kind, first.attr, first.attr, false,
                               bodyRow ? first.attr : colors.header);
        } else if (first.kind == RowKind::NameContinuation && readChunk() > 0) {
            midLine = drawLine(start + long(first.offset), first.kind, first.attr, first.after, true,
                               colors.header);
        }

        while (!midLine && screenRow < textRows) {
            if (!pending && (messageEnded() || readChunk() == 0)) break;
            pending = false;
            const long lineStart = lineOffset;
            const std::string_view text = chunkText();
            if (bodyStart >= 0 && bodyStart < current) {
                Attribute attr = bodyLineColor(settings, text);
                midLine = drawLine(lineStart, RowKind::LineStart, attr, attr, false, attr);
            } else if (chunkEndsLine() && (text.empty() || text == "\r")) {
                bodyStart = current;
                setRow(current, lineStart, RowKind::LineStart, colors.body);
                ++current;
                column = 0;
                writeRow(colors.body);
            } else if (!showAllHeaders && !isContinuation(text) && isHeaderHidden(settings, text)) {
                // A continuation line reaching here belongs to a header that
                // is shown (a hidden one's are skipped with it), so it is
                // shown too, also when only listed headers are.
                // The line and its continuation lines take no row.
                skipRestOfLine();
                while (!messageEnded() && readChunk() > 0) {
                    if (line[0] != ' ' && line[0] != '\t') {
                        pending = true;
                        break;
                    }
                    skipRestOfLine();
                }
            } else {
                // A line without blank or tab is all field name.
                midLine = drawLine(lineStart, RowKind::LineStart, colors.header,
                                   headerLineColor(settings, text), true, colors.header);
            }
        }

        bool ended = false;
        long nextRowStart = nextByte;
        if (!midLine) {
            nextRowStart = std::min(pending ? lineOffset : readPos, end);
            ended = !pending && messageEnded();
            setRow(current, nextRowStart, RowKind::LineStart, 0);
        }
        highest = std::max(highest, current);
        atEnd = ended;

        std::string status;
        if (ended && current == highest) {
            const bool first = !endTextShown;
            endTextShown = true;
            if (endText && summary) status = endText(*summary, first);
        } else {
            long long shownBytes = nextRowStart - start;
            int percent = length > 0 ? int(shownBytes * 100 / length) : 100;
            char text[32];
            std::snprintf(text, sizeof text, "--More--(%02d%%)", percent);
            status = text;
        }
        if (status.size() > std::size_t(columns)) status.resize(std::size_t(columns));
        window.moveTo(0, screenRow);
        window.setAttribute(colors.more);
        window.putString(status);
        screen.biosOutput(false);
        window.setAttribute(colors.body);
        window.moveTo(int(status.size()), screenRow);
        window.clearToEnd();
        for (int y = screenRow + 1; y < window.height(); ++y) window.moveTo(0, y).clearToEnd();
        window.moveTo(int(status.size()), screenRow);
    }

    int pageStep() const {
        int step = window.height() - settings.nextScreenContextLines - 1;
        return std::clamp(step, 1, textRows);
    }

    const Settings& settings;
    MessageOpener open;
    EndText endText;
    PopupWindow window;
    int columns = 0;
    int textRows = 0;

    std::optional<MessageStream> stream;
    MessageSummary* summary = nullptr;
    long start = 0, length = 0, end = 0;

    std::vector<RowStart> rows;
    long spacing = kFirstSpacing;
    long current = 0, top = 0, highest = 0;
    long bodyStart = -1;  // row index of the empty line ending the header
    int screenRow = 0;
    long nextByte = 0;
    bool atEnd = false;
    bool endTextShown = false;
    bool showAllHeaders = false;
    int rotation = 0;

    std::array<char, kChunkSize + 1> line{};
    std::size_t lineLength = 0;
    long lineOffset = 0;
    long readPos = 0;
    bool readFailed = false;

    std::vector<std::uint8_t> outChars;
    std::vector<Attribute> outAttrs;
    int column = 0;
};

ArticleView::ArticleView(RootWindow& root, const Settings& settings, MessageOpener open, EndText endText)
    : impl_(std::make_unique<Impl>(root, settings, std::move(open), std::move(endText))) {}

ArticleView::~ArticleView() = default;

bool ArticleView::show(MessageSummary& summary) {
    Impl& v = *impl_;
    std::optional<MessageStream> opened = v.open ? v.open(summary) : std::nullopt;
    if (!opened) return false;
    v.stream = std::move(opened);
    v.summary = &summary;
    v.start = v.stream->start;
    v.length = v.stream->length;
    v.end = v.start + v.length;
    v.endTextShown = false;
    v.resetRows();
    if (!v.window.isShown()) v.window.show();
    v.draw();
    return true;
}

void ArticleView::draw() { impl_->draw(); }

void ArticleView::lineUp() {
    Impl& v = *impl_;
    if (v.top > 0) {
        --v.top;
        v.draw();
    }
}

void ArticleView::lineDown() {
    Impl& v = *impl_;
    if (v.atEnd && v.top + v.textRows >= v.highest) return;
    ++v.top;
    v.draw();
}

void ArticleView::pageDown() {
    Impl& v = *impl_;
    const int step = v.pageStep();
    if (!(v.atEnd && v.top + step >= v.highest)) v.top += step;
    v.draw();
}

void ArticleView::pageUp() {
    Impl& v = *impl_;
    const int step = v.pageStep();
    v.top = step < v.top ? v.top - step : 0;
    v.draw();
}

void ArticleView::home() {
    Impl& v = *impl_;
    if (!v.stream) return;
    v.resetRows();
    v.draw();
}

void ArticleView::toggleAllHeaders() {
    impl_->showAllHeaders = !impl_->showAllHeaders;
    home();
}

void ArticleView::toggleRotation() {
    impl_->rotation = impl_->rotation == 13 ? 0 : 13;
    impl_->draw();
}

bool ArticleView::atEnd() const { return impl_->atEnd; }

MessageSummary* ArticleView::current() const { return impl_->summary; }

void ArticleView::hide() { impl_->window.hide(); }

}  // namespace quib
