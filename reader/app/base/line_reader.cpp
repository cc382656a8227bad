#include "reader/app/base/line_reader.h"

#include <cerrno>
#include <cstdlib>

#include "reader/app/base/memory.h"

namespace quib {

namespace {

// getline(3) reads one physical line of any length, embedded NULs included.
// Its buffer is kept between calls so a typical line costs one allocation
// (the returned string); a buffer grown past kKeptCapacity by a long line is
// given back rather than held for the program's life.
struct LineBuffer {
    static constexpr std::size_t kKeptCapacity = 64 * 1024;
    char* data = nullptr;
    std::size_t capacity = 0;
    void trim() {
        if (capacity <= kKeptCapacity) return;
        std::free(data);
        data = nullptr;
        capacity = 0;
    }
    ~LineBuffer() { std::free(data); }
};

thread_local LineBuffer buf;

}  // namespace

std::optional<std::string> readLine(std::FILE* stream) {
    std::string line;
    bool any = false;
    for (;;) {
        errno = 0;
        ssize_t n = ::getline(&buf.data, &buf.capacity, stream);
        if (n < 0) {
            if (errno == ENOMEM) outOfMemory();
            break;  // end of file or a read error: what was read so far stands
        }
        any = true;
        line.append(buf.data, std::size_t(n));
        if (line.back() != '\n') break;  // last line without a newline
        // Only a backslash of this physical line continues it.
        if (n >= 2 && buf.data[n - 2] == '\\') {
            line.resize(line.size() - 2);  // continued on the next physical line
            continue;
        }
        break;
    }
    buf.trim();
    if (!any) return std::nullopt;
    return line;
}

}  // namespace quib
