// The active file: one line per newsgroup, up to five words separated by
// blanks or tabs: name, overview file name, expire days, maximum expire
// days, moderator address.  The reader stops at the first line with fewer
// than three words, so groups are added before such a line, and the lines
// after it are kept as they were.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quib {

constexpr std::uint32_t kDefaultExpireDays = 14;

struct ActiveEntry {
    std::string name;
    std::string overviewFile;
    std::uint32_t expireDays = 0;
    std::uint32_t maxExpireDays = 0;
    std::string moderator;
};

class ActiveList {
  public:
    static ActiveList parse(std::string_view bytes);

    const std::vector<ActiveEntry>& entries() const { return entries_; }
    // The group of that name without regard to case, as the reader finds it.
    const ActiveEntry* find(std::string_view name) const;
    // Adds a group with an overview file name made from its name (safe,
    // and unique among the list's names and those `taken` says exist);
    // nothing for a name that is not a usable group name.
    std::optional<ActiveEntry> add(std::string_view name,
                                   const std::function<bool(const std::string&)>& taken);
    bool changed() const { return changed_; }
    // The added groups are now in the file.
    void markSaved();

    // The file as it is to be written.
    std::string format() const;

  private:
    std::vector<ActiveEntry> entries_;
    std::string readPart_;  // the lines the reader reads, as they were
    std::string tail_;      // from the first short line on, as it was
    std::string added_;
    bool changed_ = false;
};

// A group name we accept for a new group: letters, digits and ".+-_",
// 1 to 200 characters, not starting or ending with '.', no "..".
bool isSafeGroupName(std::string_view name);

// An overview file name from the active file that is safe to open inside
// the overview directory: no '/', not "." or "..", no control characters.
bool isSafeFileName(std::string_view name);

}  // namespace quib
