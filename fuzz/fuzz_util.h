// Helpers shared by the fuzz targets: splitting the input into the pieces a
// target needs, and a private scratch directory for the readers that only
// take file names.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace fuzz {

// Takes bytes off the front of the input; past the end everything reads as 0.
class Input {
  public:
    Input(const std::uint8_t* data, std::size_t size) : rest_(reinterpret_cast<const char*>(data), size) {}

    bool empty() const { return rest_.empty(); }
    std::size_t size() const { return rest_.size(); }

    std::uint8_t byte() {
        if (rest_.empty()) return 0;
        std::uint8_t b = std::uint8_t(rest_[0]);
        rest_.remove_prefix(1);
        return b;
    }
    std::uint16_t u16() { return std::uint16_t(byte() | byte() << 8); }
    // Up to n bytes.
    std::string_view take(std::size_t n) {
        std::string_view out = rest_.substr(0, n);
        rest_.remove_prefix(out.size());
        return out;
    }
    // A piece whose length is the next byte (at most `max`).
    std::string_view piece(std::size_t max = 255) { return take(byte() % (max + 1)); }
    std::string_view rest() {
        std::string_view out = rest_;
        rest_ = {};
        return out;
    }

  private:
    std::string_view rest_;
};

// The text cut at every occurrence of the separator.
inline std::vector<std::string_view> split(std::string_view text, std::string_view separator) {
    std::vector<std::string_view> parts;
    for (;;) {
        std::size_t at = text.find(separator);
        if (at == std::string_view::npos) break;
        parts.push_back(text.substr(0, at));
        text.remove_prefix(at + separator.size());
    }
    parts.push_back(text);
    return parts;
}

// A directory of this process, on a RAM file system when there is one so
// that the readers' syncs cost nothing; removed when the process exits
// normally.
inline const std::string& scratch() {
    static const std::string dir = [] {
        std::string base =
            ::access("/dev/shm", W_OK) == 0 ? "/dev/shm" : std::filesystem::temp_directory_path().string();
        std::string tmpl = base + "/quib-fuzz-XXXXXX";
        if (::mkdtemp(tmpl.data()) == nullptr) {
            std::perror("mkdtemp");
            std::abort();
        }
        static std::string kept = tmpl;
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(kept, ec);
        });
        return tmpl;
    }();
    return dir;
}

inline std::string scratchPath(std::string_view name) { return scratch() + "/" + std::string(name); }

inline void writeFile(const std::string& path, std::string_view bytes) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    if (f == nullptr || std::fwrite(bytes.data(), 1, bytes.size(), f) != bytes.size() ||
        std::fclose(f) != 0) {
        std::perror(path.c_str());
        std::abort();
    }
}

// A broken property: print what broke and stop as a crash does.
[[noreturn]] inline void fail(const std::string& what) {
    std::fprintf(stderr, "fuzz property broken: %s\n", what.c_str());
    std::fflush(stderr);
    std::abort();
}

}  // namespace fuzz
