// A whole input file mapped read-only.  Pages already read can be given
// back, so a long import keeps only the part it is working on in memory.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "reader/app/base/result.h"

namespace quib {

class MappedFile {
  public:
    // Refuses symbolic links and anything that is not a regular file.
    static Result<MappedFile> open(const std::string& path);
    MappedFile(MappedFile&& other) noexcept;
    MappedFile& operator=(MappedFile&&) = delete;
    ~MappedFile();

    std::string_view bytes() const { return {static_cast<const char*>(base_), size_}; }
    // Drops the pages wholly before `offset` from memory (they stay readable).
    void release(std::uint64_t offset);
    // Maps the pages of [offset, offset + length) in one call, instead of
    // one fault at a time as they are first read.  Only a hint.
    void prefetch(std::uint64_t offset, std::uint64_t length);

  private:
    MappedFile(void* base, std::size_t size) : base_(base), size_(size) {}
    void* base_ = nullptr;
    std::size_t size_ = 0;
    std::size_t released_ = 0;
};

}  // namespace quib
