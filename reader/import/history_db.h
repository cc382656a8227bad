// The history database as the import writes it.
//
// The dbm rewrites blocks in place and writes its directory only when it
// is closed, so a crash while the live history is open for writing can
// lose entries that were already there (a split moves them to a block the
// old directory does not know).  The import therefore never writes the
// live files: each batch works on a copy ("history.new"), which is closed,
// synced and then put in place by renaming its two files.  A marker file
// ("history.commit", naming the copy) is written before the renames and
// removed after them, so an interrupted swap is finished by the next run
// and an unfinished copy is thrown away.
//
// The live history.pag stays locked (flock, exclusive) for the whole run:
// the reader's shared lock keeps it out, and each new .pag is locked
// before it is renamed into place.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "reader/app/base/result.h"
#include "reader/import/file_lock.h"
#include "reader/store/store.h"

namespace quib {

// Finishes or discards a swap a crash interrupted.  Needs the import
// lock; reports what it did through the result (empty when nothing).
Result<std::string> recoverHistory(const std::string& quibDir);

// Whether an interrupted swap or an unfinished copy is lying around.
bool historyNeedsRecovery(const std::string& quibDir);

class HistoryDb {
  public:
    // Locks the live history (creating an empty one when there is none),
    // waiting `wait` for the reader.
    static Result<std::unique_ptr<HistoryDb>> open(const std::string& quibDir, LockWait wait);
    ~HistoryDb();

    Result<std::optional<HistoryEntry>> fetch(std::string_view messageId);
    Status store(std::string_view messageId, HistoryEntry value);
    // Puts the batch's copy in place; nothing when no batch is open.
    Status commit();
    // Drops the batch's copy; the live history stays as it was.
    void abandon();

    // Rebuilds the history keeping the entries `keep` says yes to, and
    // puts it in place.
    Status rebuild(const std::function<bool(std::string_view id, HistoryEntry value)>& keep);

  private:
    HistoryDb(std::string quibDir, int lockFd) : quibDir_(std::move(quibDir)), lockFd_(lockFd) {}
    Status beginBatch();
    Status swapIn(const std::string& name);
    std::string live() const { return quibDir_ + "/history"; }

    std::string quibDir_;
    int lockFd_ = -1;
    DbmFile work_;
    bool batchOpen_ = false;
};

}  // namespace quib
