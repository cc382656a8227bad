/*
 * Reads the text settings the import needs from the reader's configuration files. textSetting runs
 * readFile over $QUIB/config and then the user's file with one shared optional, so each matching
 * line overwrites or unsets it and the last match across both files wins; uncompressTemplate falls
 * back to kDefaultUncompress when nothing is set.
 */
#include "reader/import/settings.h"

#include <cstdio>

#include "reader/app/base/line_reader.h"
#include "reader/import/unpacker.h"

namespace quib {
namespace {

// Only ASCII capitals are folded; other bytes must match exactly.
bool equalsNoCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        char x = a[i], y = b[i];
        if (x >= 'A' && x <= 'Z') x = char(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = char(y - 'A' + 'a');
        if (x != y) return false;
    }
    return true;
}

// A file that cannot be opened leaves `value` as it was. For example, "uncompress = gzip -dc"
// splits into the key "uncompress" and the value "gzip -dc".
void readFile(const std::string& path, const std::string& key, std::optional<std::string>& value) {
    std::FILE* f = std::fopen(path.c_str(), "r");
    if (f == nullptr) return;
    while (std::optional<std::string> line = readLine(f)) {
        std::string& l = *line;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        std::size_t pos = l.find_first_not_of(" \t=");
        // Skips lines that are empty or only separators, and lines whose first key character is
        // '#'.
        if (pos == std::string::npos || l[pos] == '#') continue;
        std::size_t end = l.find_first_of(" \t=", pos);
        if (end == std::string::npos) end = l.size();
        // When the key ends its line (end == size), `value` is kept; trailing separators alone
        // reach the reset below.
        if (!equalsNoCase(l.substr(pos, end - pos), key) || end >= l.size()) continue;
        std::size_t start = l.find_first_not_of(" \t=", end);
        if (start == std::string::npos) {
            value.reset();
        } else {
            value = l.substr(start);
        }
    }
    std::fclose(f);
}

}  // namespace

std::optional<std::string> textSetting(const std::string& quibDir, const std::string& userConfig,
                                       const std::string& key) {
    std::optional<std::string> value;
    readFile(quibDir + "/config", key, value);
    if (!userConfig.empty()) readFile(userConfig, key, value);
    return value;
}

std::string uncompressTemplate(const std::string& quibDir, const std::string& userConfig) {
    std::optional<std::string> value = textSetting(quibDir, userConfig, "uncompress");
    return value ? *value : std::string(kDefaultUncompress);
}

}  // namespace quib
