// The user's per-group read state: nrcgroup (a group's article range and a
// bitmap of read articles) and the Newsrc, the ordered list of groups kept
// in the "newsrc" file of the user's quib directory:
//   name ':' (subscribed) or '!' (not), then when anything is read a blank
//   and ascending ranges "first-last" or "n" joined by ','; a newline.
// The readart database complements the bitmaps for cross-posted articles:
// reading one in one group marks it read in all of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "reader/app/base/base.h"
#include "reader/store/active.h"

namespace quib {

class DbmFile;

// Largest span of article numbers a bitmap holds (max - min stays below it).
constexpr std::uint32_t MAX_ARTNUM_RANGE = 524248;

class nrcgroup {
  public:
    // Reads the range from the group's overview file header (path empty or
    // file missing: 0..0, empty).  A range of MAX_ARTNUM_RANGE or more keeps
    // its highest numbers and sets clipped().  readart (not owned, may be
    // null) is consulted and updated for cross-posted articles.
    nrcgroup(ActiveGroup* group, const std::string& overviewPath, DbmFile* readart);

    ActiveGroup* group() const { return group_; }
    const std::string& name() const { return group_->name; }
    const std::string& overviewPath() const { return overviewPath_; }
    std::uint32_t minArticleNum() const { return min_; }
    std::uint32_t maxArticleNum() const { return max_; }
    bool isEmpty() const { return empty_; }
    bool clipped() const { return clipped_; }
    // The overview file is there but gives no range: unreadable, cut short
    // in its header, not a file, or its lowest number above its highest.
    // (A missing file is a group without articles.)
    bool headerDamaged() const { return headerDamaged_; }
    bool subscribed = false;
    std::uint32_t unread = 0;

    bool isMarked(std::uint32_t n) const;
    void mark(std::uint32_t n, bool read);
    // Marks every number of first..last that lies in the range.
    void markRange(std::uint32_t first, std::uint32_t last);
    // Marked, or its Message-ID is in readart (which then marks it).
    bool isRead(const MessageSummary& summary);
    // Sets the status letter, the unread count, the bit and, for a
    // cross-posted article, the readart entry.  Fails only when readart does.
    Status setRead(MessageSummary& summary, bool read);
    std::uint32_t countUnread();
    // Marks every article of the overview file read; nothing changes when
    // the file cannot be opened.
    Status catchUp();

    // The read ranges as written in the newsrc ("" when nothing is read).
    // A group without a range writes back the ranges it was loaded with.
    std::string formatRanges() const;
    // The newsrc text after the group's name, kept for a group whose header
    // is damaged: its marks cannot be held in the bitmap, yet are the user's.
    void keepRanges(std::string_view text) { keptRanges_ = text; }

  private:
    ActiveGroup* group_;
    std::string overviewPath_;
    DbmFile* readart_;
    std::uint32_t min_ = 0, max_ = 0;
    bool empty_ = true;
    bool clipped_ = false;
    bool headerDamaged_ = false;
    std::string keptRanges_;
    std::vector<std::uint8_t> bitmap_;
};

class Newsrc {
  public:
    // Loads quibDir/newsrc.  Repeated lines of one group add their marks to
    // the first (a group without a range keeps them as they stand); lines
    // of groups the active list does not hold are kept as they are and
    // written back after the others (the active file may be missing or cut
    // short only for now).  Without a newsrc every active group is
    // subscribed with nothing read.  Groups whose range was clipped are
    // listed in clippedGroups() for the caller to report.
    void load(const std::string& quibDir, const ActiveList& active, const std::string& overviewDir,
              DbmFile* readart);
    // Parses newsrc text (for load and tests).
    void parse(std::string_view text, const ActiveList& active, const std::string& overviewDir,
               DbmFile* readart);
    // Writes quibDir/newsrc: the old file becomes newsrc.old, the new one
    // is written beside it, synced and renamed into place, so that a
    // failure leaves the old newsrc whole.  A newsrc that load() found but
    // could not read is left alone (a failure).  The message names the file.
    Status save(const std::string& quibDir) const;
    std::string format() const;

    nrcgroup* find(std::string_view name) const;  // exact name; null when absent
    bool isSubscribed(std::string_view name) const;
    void append(std::unique_ptr<nrcgroup> group);
    void insertBefore(const nrcgroup* before, std::unique_ptr<nrcgroup> group);
    void remove(const nrcgroup* group);

    const std::vector<std::unique_ptr<nrcgroup>>& groups() const { return groups_; }
    const std::vector<std::string>& clippedGroups() const { return clipped_; }
    // The errno of a newsrc that load() found but could not read (0 when it
    // was read or is missing); save() then leaves that file alone.
    int unreadableError() const { return unreadError_; }

  private:
    void reindex(std::string_view name);

    std::vector<std::unique_ptr<nrcgroup>> groups_;
    // The groups by exact name, the first of a name in groups_ winning: a
    // newsrc may list tens of thousands of groups.
    std::unordered_map<std::string_view, nrcgroup*> byName_;
    std::vector<std::string> clipped_;
    std::vector<std::string> unknown_;              // lines of groups not in the active list
    std::unordered_set<std::string> unknownNames_;  // their names in lower case
    int unreadError_ = 0;                           // errno of a newsrc load() could not read
};

}  // namespace quib
