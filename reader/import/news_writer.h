// Writing news into the database under $QUIB: the spool day file, the
// history and the overview files, and the active file when groups are
// added.
#pragma once

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/app/base/result.h"
#include "reader/import/file_lock.h"
#include "reader/import/spool_writer.h"

namespace quib {

struct NewsOptions {
    bool addNewGroups = false;  // groups of Newsgroups missing from the active file are added
    LockWait wait;
    std::time_t now = 0;  // arrival time of everything imported in this run
    std::string host;     // right-hand side of generated Message-IDs
};

enum class NewsOutcome { Stored, Duplicate, NoGroup };

// What storing an article reads from its header.  readArticleFields looks
// at nothing but the article, so it may run on another thread, ahead of
// add(); the views point into the article.
struct ArticleFields {
    std::optional<std::string_view> messageId;   // a usable one, without brackets
    std::optional<std::string_view> newsgroups;  // the field's value
    std::vector<std::string_view> groupNames;    // the names in it
    std::string subject;                         // normalised; empty without a Subject
    std::string author;
    std::string references;  // IDs without brackets, one blank between
};
void readArticleFields(std::string_view article, ArticleFields& fields);

// Owns the locks and open files of the news database for one run.
class NewsWriter {
  public:
    // Locks the database (history and active file) against the reader and
    // other imports, waiting `options.wait`; changes nothing when that fails.
    static Result<std::unique_ptr<NewsWriter>> open(const std::string& quibDir, const NewsOptions& options);
    ~NewsWriter();

    // Imports one article, its header read already (readArticleFields).
    // `areaGroup` is the group of the SOUP news area it came from (added to
    // the active file when missing), or empty for a plain news batch.  A
    // Borrowed article's bytes must stay as they are until flushSpool() or
    // commit() has returned; they are then written from where they are.
    Result<NewsOutcome> add(std::string_view article, ArticleBytes bytes, const ArticleFields& fields,
                            std::string_view areaGroup);
    // Writes out the spool records of the articles added so far, without
    // syncing them; after it Borrowed articles may go away.
    Status flushSpool();
    // Makes everything added so far durable, in the order spool, history,
    // overview, active file.  add() also commits every few thousand articles.
    Status commit();
    // Problems met by add() that did not stop the import (a group of the
    // active file that cannot be written, skipped), each reported once;
    // taking them empties the list.
    std::vector<std::string> takeProblems();
    // How often an article was not filed in one of its groups because of
    // such a problem (every time, not only the first).
    std::uint64_t skippedFilings() const;

    struct ExpireReport {
        std::uint64_t recordsDropped = 0;
        std::uint64_t historyRemoved = 0;
        std::uint64_t spoolFilesRemoved = 0;
    };
    // Drops overview records older than their group's expire days (0 days:
    // never), raising each header's minimum; then history entries older
    // than the longest expire or maximum expire of any group; then spool
    // day files no history entry points into.  In that order, so nothing
    // left points at something removed.
    Result<ExpireReport> expire();

    struct Impl;

  private:
    explicit NewsWriter(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace quib
