// Unpacking a zip packet with the configured `uncompress` template into a
// private directory, and reading the one setting that needs.
#pragma once

#include <string>
#include <vector>

#include "reader/app/base/result.h"

namespace quib {

constexpr const char* kDefaultUncompress = "unzip -o -qq %f -d %d";

// The command words of a template: split at blanks first, then %f, %d and
// %o filled in each word, so a path with a blank stays one word.  '%'
// before any other character is dropped.
struct CommandLine {
    std::vector<std::string> words;
    bool hasDirectory = false;  // %d occurred
    bool hasOutput = false;     // %o occurred
};
CommandLine expandTemplate(const std::string& text, const std::string& file, const std::string& directory,
                           const std::string& output);

// Runs the words without a shell and waits.  Standard output goes to
// /dev/null unless the template used %o; without %d the child runs inside
// `directory`.  The result is the exit status, or a failure that names
// the program when it could not be started.
Result<int> runCommandLine(const CommandLine& command, const std::string& directory);

// Whether the file begins like a zip archive.
bool looksLikeZip(const std::string& path);

// A directory of our own for one unpacked packet, removed with all its
// contents when the object goes.
class TempDirectory {
  public:
    static Result<TempDirectory> create(const std::string& parent);
    TempDirectory(TempDirectory&& other) noexcept : path_(std::move(other.path_)) { other.path_.clear(); }
    TempDirectory& operator=(TempDirectory&&) = delete;
    ~TempDirectory();
    const std::string& path() const { return path_; }

  private:
    explicit TempDirectory(std::string path) : path_(std::move(path)) {}
    std::string path_;
};

// Unpacks `packet` into `into` with the template; a failure says which
// command failed and how.
Status unpackPacket(const std::string& templateText, const std::string& packet, const std::string& into);

}  // namespace quib
