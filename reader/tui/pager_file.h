// The reading side of the pager: a text file shown a window's worth at a
// time, without ever loading it.  Each page is read from the current top
// offset; moving back searches backwards for line starts in blocks of 4096
// bytes.  Memory stays the same whatever the size of the file.
//
// A line is the text up to an LF; a CR right before the LF is dropped.  Tabs
// stop every 8 columns; other characters below 32 take no room and are not
// shown; bytes 128-255 are shown as they are.
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace quib {

class PagerFile {
  public:
    PagerFile() = default;
    PagerFile(const PagerFile&) = delete;
    PagerFile& operator=(const PagerFile&) = delete;
    ~PagerFile() { close(); }

    // False when the file cannot be opened (nothing changes then).  Otherwise
    // the view goes to the top-left of the new file.
    bool open(const std::string& path);
    void close();
    bool isOpen() const { return file_ != nullptr; }

    std::int64_t size() const { return size_; }
    // Offset of the first character of the top line.
    std::int64_t top() const { return top_; }
    // Offset just after the last line read by the last readPage.
    std::int64_t bottom() const { return bottom_; }
    // Columns hidden at the left, a multiple of 8.
    std::int64_t sideways() const { return sideways_; }

    // Moves the top n lines on.  Only lines ending in LF count, so the top
    // may reach the end of the file (the page is then blank).
    void forward(std::int64_t n);
    // Moves the top n lines back, or to the start of the file.
    void back(std::int64_t n);
    void home();
    // Shows the last `rows` lines of the file.
    void end(std::int64_t rows);
    void right() { sideways_ += 8; }
    // False (and nothing changes) when nothing is hidden at the left.
    bool left();

    // Reads the page at the top: at most `rows` lines, each cut to `width`
    // visible columns with tabs expanded and the sideways columns skipped.
    // Sets bottom.  A read error ends the page early like the end of the file.
    void readPage(int rows, int width, std::vector<std::string>& out);

  private:
    // Reads one line into line_ (its first 4095 bytes; the rest is skipped).
    // False at the end of the file.  endsWithLf tells whether an LF ended it.
    bool readLine(bool& endsWithLf);
    void visibleText(int width, std::string& out) const;

    std::FILE* file_ = nullptr;
    std::int64_t size_ = 0;
    std::int64_t top_ = 0;
    std::int64_t bottom_ = 0;
    std::int64_t sideways_ = 0;
    std::string line_;  // reserved once: one line buffer of 4096 bytes
};

}  // namespace quib
