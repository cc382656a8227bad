// dbmpp: the reader's persistent key/value store (history, readart, readtmp).
//
// A database is two files with one base name.  "<base>.pag" is a sequence of
// fixed-size blocks (2048 bytes here); block n starts at n * blockSize.  In a
// block, all integers little-endian:
//   0      2     used: bytes of entries that follow
//   2      used  entries, packed in insertion order; each is
//                key length (1 byte), key, value length (1 byte), value
//   2+used rest  unused (zero in a new block)
// A block on the free list holds the next free block number in bytes 2..3
// (-1 ends the list).
//
// "<base>.dir" is the directory, little-endian: block count (2), free list
// head (2, -1 when empty), then a binary trie in pre-order, one 16-bit word
// per node: bit 15 set for an internal node (its left subtree follows, then
// its right subtree), bits 0..14 the key bit it tests; bit 15 clear for a
// leaf, bits 0..14 its block number.
//
// Bit i of a key is bit (i mod 8) of byte (i div 8), bit 0 the least
// significant; bits past the key's end are 0.  Keys are not hashed: the trie
// tests the key's own bits.  A full block is split on the lowest bit in which
// the new key differs from the block's first key; entries with that bit set
// move to a new block and the leaf becomes an internal node over the two.
//
// The .dir is read at open and written only when a read-write database is
// closed, so it is the in-memory trie that is current while a database is
// open.  Block numbers are 15 bits and the block count a signed 16-bit
// number: a database holds at most 32767 blocks, and a store that needs more
// fails with StatusCode::Full, leaving the files whole.
//
// Damaged files (a used count past the block, an entry running past used, a
// truncated or over-long trie, a .dir that does not match the .pag) are
// reported as StatusCode::Corrupt naming the file; nothing crashes or loops.
// Once a database has reported damage it stays failed until closed.
#pragma once

#include <sys/types.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "reader/app/base/base.h"

namespace quib {

constexpr std::uint16_t kDbmBlockSize = 2048;
constexpr int kDbmMaxBlocks = 32767;  // block count is signed 16-bit
constexpr int kDbmDefaultCacheSize = 5;
constexpr std::size_t kDbmMaxDatum = 255;

// A key or value: bytes and a length of 0..255.
struct Datum {
    const char* data = nullptr;
    std::size_t size = 0;
    Datum() = default;
    Datum(const char* d, std::size_t n) : data(d), size(n) {}
    Datum(std::string_view s) : data(s.data()), size(s.size()) {}
    Datum(const std::string& s) : data(s.data()), size(s.size()) {}
    Datum(const char* s) : Datum(std::string_view(s)) {}
    std::string_view view() const { return {data, size}; }
};

// Who else may use the files while this database is open.  Shared is for
// readers of the news database (others may read, nobody writes); Exclusive
// for the user's own databases and for the import tool.  Locks are flock(2)
// locks on the .pag file, never waited for: a held lock makes open fail with
// an IoError whose errnum() is EWOULDBLOCK.
enum class DbmLock { Shared, Exclusive };
enum class DbmMode { ReadOnly, ReadWrite };

class DbmFile {
  public:
    explicit DbmFile(std::uint16_t blockSize = kDbmBlockSize);
    ~DbmFile();  // closes (writing back) when still open; errors are lost then
    DbmFile(const DbmFile&) = delete;
    DbmFile& operator=(const DbmFile&) = delete;

    // Number of cache slots; takes effect at the next open or create.
    void setCacheSize(int slots);

    // Opens an existing database.  NotFound when either file is missing,
    // Corrupt when the files are damaged, IoError otherwise.
    Status open(const std::string& baseName, DbmMode mode, DbmLock lock);
    // Creates an empty database (truncating an existing one once its lock is
    // held) and opens it read-write.  The .dir is first written by close().
    Status create(const std::string& baseName, DbmLock lock);
    // Writes dirty blocks and, for a read-write database, the .dir (into a
    // new file renamed into place); closes.  Closing a closed one is ok.
    Status close();

    bool isOpen() const { return fd_ >= 0; }
    bool isReadOnly() const { return mode_ == DbmMode::ReadOnly; }
    const std::string& baseName() const { return base_; }
    int blockCount() const { return blockCount_; }

    // The value, or nullopt when absent.  The value points into the cache
    // and is valid only until the next call on this database.
    Result<std::optional<Datum>> fetch(Datum key);
    // Inserts or replaces.  Invalid for a datum over 255 bytes, for a key
    // that cannot be told apart bit by bit from one already stored (keys
    // differing only by trailing zero bytes) and on a read-only database;
    // Full at the block limit.  The database is unchanged by a failed store.
    Status store(Datum key, Datum value);
    // True when the key was present.
    Result<bool> remove(Datum key);

  private:
    friend class DbmCursor;
    struct Block;
    struct TrieNode {
        std::int32_t left = -1, right = -1;  // both -1 for a leaf
        std::uint16_t value = 0;             // bit index or block number
    };

    std::string pagPath() const { return base_ + ".pag"; }
    std::string dirPath() const { return base_ + ".dir"; }
    Status fail(Status s);
    Status openPage(int flags, DbmLock lock);
    Status readDirectory();
    Status checkFreeList();
    std::int32_t findLeaf(Datum key) const;
    Result<Block*> getBlock(int number);
    std::int32_t findInBlock(Block& b, Datum key, std::uint16_t print);
    void indexBlock(const Block& b);
    Status readInto(Block& b, int number);
    Status writeBlock(Block& b);
    Status writeBack(Block& b);
    void bumpUse(int slot);
    void releaseSlot(int slot);
    void mapPage();
    void setUpCache();
    Status writeDirectory();
    Status split(std::int32_t leaf, Block* block, Datum key);
    void releaseAll();

    std::uint16_t blockSize_;
    int cacheSize_ = kDbmDefaultCacheSize;
    std::string base_;
    DbmMode mode_ = DbmMode::ReadOnly;
    int fd_ = -1;
    int blockCount_ = 0;
    int freeHead_ = -1;
    std::vector<TrieNode> trie_;  // node 0 is the root
    std::vector<bool> freeBlocks_;
    std::unique_ptr<Block> spare_;
    // The cache: slot i holds block slotBlock_[i] (-1: empty) in cache_[i],
    // with use count slotUse_[i]; kept apart so that probing stays compact.
    std::vector<std::unique_ptr<Block>> cache_;
    std::vector<std::int32_t> slotBlock_;
    std::vector<std::uint8_t> slotUse_;
    std::vector<std::int16_t> blockSlot_;  // block -> slot, -1 when not cached
    // Per block number, once the block has been read and checked: each
    // entry's key fingerprint and offset, so that a lookup compares keys
    // only where the fingerprints agree.  Kept in step with every change to
    // the block; of a read-only database's blocks, which cannot change, only
    // those never read yet lack one.  16 bytes a block and 4 an entry.
    struct BlockIndex {
        // Fingerprints in [0, count), offsets in [capacity, capacity + count).
        std::unique_ptr<std::uint16_t[]> slots;
        std::uint16_t count = 0, capacity = 0, used = 0;
        bool built = false;
        const std::uint16_t* prints() const { return slots.get(); }
        const std::uint16_t* offsets() const { return slots.get() + capacity; }
        void reserve(std::size_t n);
        void add(std::uint16_t print, std::uint16_t offset);
    };
    std::vector<BlockIndex> index_;
    // Per block number, the start of its index in one 128-byte line: most
    // absent keys are settled by this line alone.  128 bytes a block.
    static constexpr std::uint16_t kUnindexed = 0xffff;
    static constexpr std::size_t kLinePrints = 62;
    struct alignas(128) PrintLine {
        std::uint16_t count = kUnindexed;  // entries, or kUnindexed
        std::uint16_t used = 0;            // the block's used count
        std::uint16_t prints[kLinePrints];
    };
    std::vector<PrintLine> lines_;
    void syncLine(int number);
    std::vector<std::uint32_t> indexScratch_;
    std::array<int, 256> useHistogram_{};  // slots in use per use count
    int occupied_ = 0;
    std::uint8_t* map_ = nullptr;
    std::size_t mapLength_ = 0;
    off_t fileSize_ = 0;
    Status damage_;  // sticky failure
};

// Walks every entry of a database, block by block in block-number order.
// The current key and value are copies, valid while the database is used.
class DbmCursor {
  public:
    explicit DbmCursor(DbmFile& db) : db_(db) {}
    Status first();
    Status next();
    bool valid() const { return valid_; }
    Datum key() const { return Datum(buf_.data(), keySize_); }
    Datum value() const { return Datum(buf_.data() + keySize_, valueSize_); }

  private:
    Status seek(int block, std::size_t offset);
    DbmFile& db_;
    bool valid_ = false;
    int block_ = 0;
    std::size_t offset_ = 0;  // of the current entry within the block's entries
    std::size_t entrySize_ = 0;
    std::size_t keySize_ = 0, valueSize_ = 0;
    std::string buf_;
};

}  // namespace quib
