// The active file as the import edits it: the groups are read by the
// store's parser; new groups are put right after the lines the reader
// reads (it stops at the first short line), and whatever follows such a
// line is kept as it was.
#pragma once

#include <functional>
#include <string>
#include <string_view>

#include "reader/app/base/result.h"
#include "reader/store/store.h"

namespace quib {

constexpr std::uint32_t kDefaultExpireDays = 14;

// A name we accept for a group we add: letters, digits and ".+-_", 1 to
// 200 characters, no leading or trailing '.', no "..".  It becomes the
// overview file name, so it must stay a plain file name.
bool isSafeGroupName(std::string_view name);

class ActiveFile {
  public:
    // A missing file is an empty list (the reader's stand-in group is not
    // written back).
    static Result<ActiveFile> read(const std::string& path);
    static ActiveFile parse(std::string_view bytes);

    const ActiveList& groups() const { return groups_; }
    // The first group of the name without regard to ASCII case.
    ActiveGroup* find(std::string_view name) const { return byName_.find(name); }
    // Adds a group whose overview file is named after it (lower case, with
    // ".2", ".3"... when `exists` says the name is taken on disk or another
    // group uses it); null for a name isSafeGroupName refuses.  The pointer
    // stays valid while the object lives.
    ActiveGroup* add(std::string_view name, const std::function<bool(const std::string&)>& exists);

    bool changed() const { return !added_.empty(); }
    void markSaved();
    std::string format() const;

  private:
    ActiveList groups_;
    ActiveIndex byName_;
    std::string readPart_;  // the lines the reader reads, as they were
    std::string added_;
    std::string tail_;  // from the first line the reader stops at
};

}  // namespace quib
