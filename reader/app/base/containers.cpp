#include "reader/app/base/containers.h"

#include "reader/app/base/text.h"

namespace quib {

// FNV-1a: cheap, and spreads short keys such as group names well over 97 buckets.
std::uint32_t hashString(std::string_view key) {
    std::uint32_t h = 2166136261u;
    for (char c : key) {
        h ^= std::uint8_t(c);
        h *= 16777619u;
    }
    return h;
}

bool equalString(std::string_view a, std::string_view b) { return a == b; }

std::uint32_t hashStringNoCase(std::string_view key) {
    std::uint32_t h = 2166136261u;
    for (char c : key) {
        h ^= std::uint8_t(asciiLower(c));
        h *= 16777619u;
    }
    return h;
}

bool equalStringNoCase(std::string_view a, std::string_view b) { return equalsNoCase(a, b); }

}  // namespace quib
