// One run of the import over the files named on the command line.
#pragma once

#include <cstdint>
#include <cstdio>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "reader/app/base/result.h"
#include "reader/import/file_lock.h"
#include "reader/import/packet.h"

namespace quib {

class FolderAppender;
class NewsWriter;
class TempDirectory;

struct ImportSettings {
    std::string quibDir;                    // the news database
    std::string mailDir;                    // $HOME/mail; INBOX is created there
    std::string uncompress;                 // archiver template for zip packets
    std::string host;                       // for generated Message-IDs
    std::optional<MessageKind> forcedKind;  // --mail / --news, plain files only
    bool addNewGroups = false;
    bool keepStatus = false;  // mail keeps its own X-Status instead of N
    bool deleteAfter = false;
    bool quiet = false;
    bool progress = false;  // a progress line on `messages` (a terminal)
    LockWait wait;
    std::time_t now = 0;
};

struct ImportCounts {
    std::uint64_t articles = 0;
    std::uint64_t duplicates = 0;
    std::uint64_t noGroup = 0;
    std::uint64_t mail = 0;
    std::uint64_t bytes = 0;
};

// Reports go to `messages` (standard error): one line per problem, with
// the file and the position, and unless quiet one summary line per input.
class Importer {
  public:
    Importer(ImportSettings settings, std::FILE* messages);
    ~Importer();

    // Imports the inputs in order.  Returns true when every input was read
    // whole and stored; false when anything was damaged or failed (what
    // was whole before the damage is stored all the same).  When the news
    // database or INBOX cannot be locked, nothing is changed.
    bool run(const std::vector<std::string>& inputs);

    const ImportCounts& totals() const { return totals_; }

    // One message file to read, found while resolving the inputs.
    struct Source {
        std::string path;   // the message file
        std::string label;  // how reports name it
        MessageFormat format;
        MessageKind kind;
        std::string group;  // the area name of a SOUP news area
    };
    struct Input;

  private:
    bool resolve(const std::string& path, Input& input);
    bool resolvePacket(const std::string& dir, const std::string& label, Input& input);
    bool importSource(const Source& source);
    bool finishInput(Input& input);
    void problem(const std::string& text);
    void tick();

    ImportSettings settings_;
    std::FILE* messages_;
    std::unique_ptr<NewsWriter> news_;
    std::unique_ptr<FolderAppender> inbox_;
    ImportCounts totals_;
    ImportCounts current_;
    std::uint64_t lastTick_ = 0;
    std::time_t started_ = 0;
    bool progressShown_ = false;
};

}  // namespace quib
