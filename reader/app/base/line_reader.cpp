#include "reader/app/base/line_reader.h"

namespace quib {

std::optional<std::string> readLine(std::FILE* stream) {
    std::string line;
    bool any = false;
    // getc rather than fgets: fgets cannot tell an embedded NUL from the end.
    for (;;) {
        int c = std::getc(stream);
        if (c == EOF) break;
        any = true;
        line.push_back(char(c));
        if (c != '\n') continue;
        if (line.size() >= 2 && line[line.size() - 2] == '\\') {
            line.resize(line.size() - 2);  // continued on the next physical line
            continue;
        }
        break;
    }
    if (!any) return std::nullopt;
    return line;
}

}  // namespace quib
