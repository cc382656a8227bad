// The active file: the newsgroups the news database holds, one per line:
//   name  overview-file  expire-days  [maximum-expire-days  [moderator]]
// separated by blanks or tabs.  A line with fewer than the first three
// words (the third a number) ends the list.
#pragma once

#include <cstdint>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace quib {

struct ActiveGroup {
    std::string name;
    std::string overviewFile;              // file name in the overview directory
    std::uint32_t expireSeconds = 0;       // expire days * 86400
    std::uint32_t maxExpireSeconds = 0;    // 0 when absent
    std::optional<std::string> moderator;  // set for a moderated group
};

using ActiveList = std::vector<std::unique_ptr<ActiveGroup>>;

// Parses active file text read from stream.
ActiveList parseActive(std::FILE* stream);
// Reads the active file at path; a file that cannot be opened gives the
// single group "junk" (overview file "junk.0", expire 1 day, maximum 1 day).
ActiveList readActiveFile(const std::string& path);
// The first group whose name equals name without regard to ASCII case.
ActiveGroup* findActive(const ActiveList& list, std::string_view name);

// findActive through a hash index, for callers that look up many names (a
// newsrc line or an imported article each): an active file may list tens
// of thousands of groups.  The groups must outlive the index.
class ActiveIndex {
  public:
    ActiveIndex() = default;
    explicit ActiveIndex(const ActiveList& list);
    // Indexes the group unless a group of its name (in any case) already is,
    // so that the first one stays, as findActive has it.
    void add(ActiveGroup* group) { byName_.emplace(group->name, group); }
    ActiveGroup* find(std::string_view name) const;

  private:
    struct CaseBlindHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view s) const;
    };
    struct CaseBlindEqual {
        using is_transparent = void;
        bool operator()(std::string_view a, std::string_view b) const;
    };
    std::unordered_map<std::string, ActiveGroup*, CaseBlindHash, CaseBlindEqual> byName_;
};

// One line of the active file, with its newline (for the import tool).
std::string formatActiveLine(const ActiveGroup& group);

bool equalsIgnoreCase(std::string_view a, std::string_view b);

}  // namespace quib
