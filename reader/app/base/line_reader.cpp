#include "reader/app/base/line_reader.h"

#include <cerrno>
#include <cstdlib>

#include "reader/app/base/memory.h"

namespace quib {

namespace {

// getline(3) reads one physical line of any length, embedded NULs included,
// reusing one buffer per call site.
struct LineBuffer {
    char* data = nullptr;
    std::size_t capacity = 0;
    ~LineBuffer() { std::free(data); }
};

}  // namespace

std::optional<std::string> readLine(std::FILE* stream) {
    LineBuffer buf;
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
    if (!any) return std::nullopt;
    return line;
}

}  // namespace quib
