// The news database under $QUIB that the import tool fills and the reader
// reads: the active file, the overview directory, the spool directory and
// the history database; and the user's readart database beside the newsrc.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "reader/app/base/base.h"
#include "reader/store/active.h"
#include "reader/store/dbm.h"
#include "reader/store/formats.h"

namespace quib {

constexpr int kHistoryCacheSize = 509;
constexpr int kReadartCacheSize = 17;

// Where an article is: its spool file and the offset of its record.
struct ArticleLocation {
    std::string spoolFile;
    std::uint32_t offset = 0;
    std::uint32_t arrivalTime = 0;
};

class NewsStore {
  public:
    // databaseDir is $QUIB; the overview and spool directories are its
    // "overview" and "news".
    explicit NewsStore(std::string databaseDir);

    const std::string& databaseDir() const { return databaseDir_; }
    const std::string& overviewDir() const { return overviewDir_; }
    const std::string& spoolDir() const { return spoolDir_; }
    std::string historyBase() const { return joinDir(databaseDir_, "history"); }
    // Archiver command templates, set from the configuration.
    std::string compress, uncompress;

    // Reads $QUIB/active (the "junk" group when it cannot be opened); a
    // group name said again, in any letter case, is dropped.
    void readActive();
    const ActiveList& activeGroups() const { return active_; }
    ActiveGroup* findActive(std::string_view name) const { return quib::findActive(active_, name); }
    // The group's overview file; empty when its name from the active file
    // could reach outside the overview directory.
    std::string overviewPath(const ActiveGroup& group) const;

    // Opens the history read-only with a shared lock, creating an empty one
    // when neither of its files exists.  Invalid when its first value is not
    // 8 bytes long (an incompatible history); any other failure means it
    // could be neither opened nor created.  The message says why.
    Status openHistory();
    Status closeHistory() { return history_.close(); }
    DbmFile& history() { return history_; }

    // The spool file and record offset of an article; nullopt when the
    // history does not hold the Message-ID (given without brackets).
    Result<std::optional<ArticleLocation>> lookup(std::string_view messageId);
    // The article's text (header, empty line, body), read from the spool.
    Result<std::string> readArticle(const ArticleLocation& where) const;

  private:
    std::string databaseDir_, overviewDir_, spoolDir_;
    ActiveList active_;
    DbmFile history_;
};

// Opens quibDir/readart read-write with an exclusive lock, creating it when
// it is missing.  Damaged files are set aside as readart.dir.bad and
// readart.pag.bad (".bad.1" and on when those exist) and a new database is
// made: readart holds only read marks
// of cross-posted articles, which are not worth refusing to start over.
// *notice then says what was done.  A failure means it could be neither
// opened nor created.
Status openReadart(DbmFile& readart, const std::string& quibDir, std::string* notice);

// Drops from readart every entry whose article the history no longer holds,
// by copying the rest into quibDir/readtmp and swapping the files when
// something was dropped; closes readart.  A history that holds nothing
// drops nothing.  Returns how many were dropped.
Result<std::size_t> pruneReadart(DbmFile& readart, DbmFile& history, const std::string& quibDir);

}  // namespace quib
