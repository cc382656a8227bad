// The reading side of the pager; see pager_file.h.
#include "reader/tui/pager_file.h"

#include <sys/stat.h>

#include <algorithm>

namespace quib {

namespace {

constexpr std::size_t kChunk = 4095;       // longest part of a line that is shown
constexpr std::int64_t kBlockSize = 4096;  // backward search reads this much at a time

}  // namespace

bool PagerFile::open(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (f == nullptr) return false;
    struct stat st;
    // A directory opens for reading on Linux but cannot be read: not a file to show.
    if (::fstat(::fileno(f), &st) != 0 || !S_ISREG(st.st_mode)) {
        std::fclose(f);
        return false;
    }
    close();
    file_ = f;
    size_ = st.st_size;
    top_ = 0;
    bottom_ = 0;
    sideways_ = 0;
    line_.reserve(kChunk + 1);
    return true;
}

void PagerFile::close() {
    if (file_ != nullptr) std::fclose(file_);
    file_ = nullptr;
}

bool PagerFile::readLine(bool& endsWithLf) {
    line_.clear();
    endsWithLf = false;
    int c = std::getc(file_);
    if (c == EOF) return false;
    for (; c != EOF; c = std::getc(file_)) {
        if (c == '\n') {
            endsWithLf = true;
            break;
        }
        if (line_.size() < kChunk) line_.push_back(char(c));
    }
    if (endsWithLf && !line_.empty() && line_.back() == '\r' && line_.size() < kChunk) line_.pop_back();
    return true;
}

void PagerFile::forward(std::int64_t n) {
    if (file_ == nullptr || ::fseeko(file_, top_, SEEK_SET) != 0) return;
    bool endsWithLf = false;
    for (std::int64_t i = 0; i < n && readLine(endsWithLf); ++i) {
        if (!endsWithLf) break;
        top_ = ::ftello(file_);
    }
}

void PagerFile::back(std::int64_t n) {
    if (file_ == nullptr || top_ <= 0 || n <= 0) return;
    char block[kBlockSize];
    // The LF ending the line above the top line sits at top - 1 (at the end of
    // a file without a final LF that byte is text, which is no line start either).
    std::int64_t last = top_ - 2;
    std::int64_t found = 0;
    while (last >= 0) {
        std::int64_t start = std::max<std::int64_t>(0, last - kBlockSize + 1);
        std::size_t want = std::size_t(last - start + 1);
        if (::fseeko(file_, start, SEEK_SET) != 0 || std::fread(block, 1, want, file_) != want) break;
        for (std::int64_t i = std::int64_t(want) - 1; i >= 0; --i) {
            if (block[i] == '\n' && ++found == n) {
                top_ = start + i + 1;
                return;
            }
        }
        last = start - 1;
    }
    top_ = 0;
}

void PagerFile::home() {
    top_ = 0;
    sideways_ = 0;
}

void PagerFile::end(std::int64_t rows) {
    top_ = size_;
    back(rows);
}

bool PagerFile::left() {
    if (sideways_ < 8) return false;
    sideways_ -= 8;
    return true;
}

void PagerFile::visibleText(int width, std::string& out) const {
    out.clear();
    std::size_t i = 0;
    std::int64_t column = 0;
    while (column < sideways_ && i < line_.size()) {
        unsigned char c = static_cast<unsigned char>(line_[i++]);
        if (c == '\t')
            column = (column / 8 + 1) * 8;
        else if (c >= 32)
            ++column;
    }
    for (; i < line_.size() && int(out.size()) < width; ++i) {
        unsigned char c = static_cast<unsigned char>(line_[i]);
        if (c == '\t') {
            std::size_t stop = std::min<std::size_t>((out.size() / 8 + 1) * 8, std::size_t(width));
            out.append(stop - out.size(), ' ');
        } else if (c >= 32) {
            out.push_back(char(c));
        }
    }
}

void PagerFile::readPage(int rows, int width, std::vector<std::string>& out) {
    out.resize(std::size_t(std::max(rows, 0)));
    for (std::string& row : out) row.clear();
    if (file_ == nullptr) return;
    bottom_ = top_;
    if (::fseeko(file_, top_, SEEK_SET) != 0) return;
    bool endsWithLf = false;
    for (int r = 0; r < rows && readLine(endsWithLf); ++r) visibleText(width, out[std::size_t(r)]);
    std::int64_t reached = ::ftello(file_);
    bottom_ = reached < 0 ? top_ : reached;
    std::clearerr(file_);
}

}  // namespace quib
