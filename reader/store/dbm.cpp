// dbmpp: the block cache, the trie and the split.  The file formats are
// described in dbm.h.
//
// The cache is a small open-addressed table: block b's home slot is b (or
// b mod size), probing steps +1.  A full probe reuses the slot with the
// smallest use count; use counts rise on every hit and every write-back, and
// all are halved when one reaches 255, so recently busy blocks stay.
#include "reader/store/dbm.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace quib {

namespace {

constexpr std::uint16_t kInternalBit = 0x8000;
constexpr std::size_t kMaxTrieDepth = 8 * kDbmMaxDatum + 8;  // a path tests each key bit at most once
constexpr int kMaxSplitsPerStore = 4096;

std::uint16_t get16(const std::uint8_t* p) { return std::uint16_t(p[0] | (p[1] << 8)); }
void put16(std::uint8_t* p, std::uint16_t v) {
    p[0] = std::uint8_t(v & 0xff);
    p[1] = std::uint8_t(v >> 8);
}

int keyBit(Datum key, unsigned bit) {
    std::size_t byte = bit / 8;
    if (byte >= key.size) return 0;
    return (std::uint8_t(key.data[byte]) >> (bit % 8)) & 1;
}

// The fingerprint of a key in the block indexes.  Only memory holds these;
// the files never hash keys.
std::uint16_t fingerprint(Datum key) {
    constexpr std::uint64_t kMul = 0xff51afd7ed558ccdULL;
    const char* p = key.data;
    std::size_t n = key.size;
    std::uint64_t h = 0x9e3779b97f4a7c15ULL ^ n;
    for (; n >= 8; p += 8, n -= 8) {
        std::uint64_t w;
        std::memcpy(&w, p, 8);
        h = (h ^ w) * kMul;
        h ^= h >> 32;
    }
    if (n > 0) {
        std::uint64_t w = 0;
        std::memcpy(&w, p, n);
        h = (h ^ w) * kMul;
    }
    h ^= h >> 29;
    h *= 0xc4ceb9fe1a85ec53ULL;
    return std::uint16_t(h >> 48);
}

// The lowest bit in which two keys differ, or -1 when they cannot be told
// apart (equal, or differing only by trailing zero bytes).
int lowestDifferingBit(std::string_view a, std::string_view b) {
    std::size_t common = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < common; ++i) {
        unsigned x = std::uint8_t(a[i]) ^ std::uint8_t(b[i]);
        if (x != 0) return int(i * 8 + unsigned(__builtin_ctz(x)));
    }
    std::string_view longer = a.size() > b.size() ? a : b;
    for (std::size_t i = common; i < longer.size(); ++i) {
        unsigned x = std::uint8_t(longer[i]);
        if (x != 0) return int(i * 8 + unsigned(__builtin_ctz(x)));
    }
    return -1;
}

Status writeAll(int fd, const void* data, std::size_t size, off_t offset, const std::string& path) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        ssize_t n = ::pwrite(fd, p, size, offset);
        if (n < 0) {
            if (errno == EINTR) continue;
            return Status::ioError(errno, path + ": write");
        }
        p += n;
        size -= std::size_t(n);
        offset += n;
    }
    return Status();
}

Status lockFile(int fd, DbmLock lock, const std::string& path) {
    int op = (lock == DbmLock::Shared ? LOCK_SH : LOCK_EX) | LOCK_NB;
    while (::flock(fd, op) != 0) {
        if (errno == EINTR) continue;
        if (errno == EWOULDBLOCK) return Status::ioError(errno, path + ": in use by another program");
        return Status::ioError(errno, path + ": lock");
    }
    return Status();
}

}  // namespace

struct DbmFile::Block {
    explicit Block(std::size_t size) : buffer(size, 0), data(buffer.data()) {}
    std::vector<std::uint8_t> buffer;
    // The block's bytes: the buffer, or for a read-only database the mapped
    // file itself, which nothing then writes.
    std::uint8_t* data;
    std::uint16_t used = 0;
    int number = -1;
    int slot = -1;  // cache slot; -1 for the spare block
    bool dirty = false;
    std::uint8_t* entries() { return data + 2; }
};

DbmFile::DbmFile(std::uint16_t blockSize) : blockSize_(blockSize) {}

DbmFile::~DbmFile() { (void)close(); }

void DbmFile::setCacheSize(int slots) { cacheSize_ = slots < 1 ? 1 : slots; }

Status DbmFile::fail(Status s) {
    if (damage_.ok()) damage_ = s;
    return s;
}

Status DbmFile::openPage(int flags, DbmLock lock) {
    const std::string path = pagPath();
    fd_ = ::open(path.c_str(), flags | O_CLOEXEC, 0600);
    if (fd_ < 0) {
        int err = errno;
        if (err == ENOENT) return Status::notFound(path + ": no such file");
        return Status::ioError(err, path);
    }
    Status s = lockFile(fd_, lock, path);
    if (!s.ok()) {
        ::close(fd_);
        fd_ = -1;
    }
    return s;
}

// The page file is mapped (read-only or shared read-write) so that moving a
// block between the file and the cache is a copy, not a system call.  The
// mapping reserves room for the largest possible file; only bytes below the
// file's size are ever touched, and the file is grown with posix_fallocate
// first, so a full disk is an error, not a fault.  Without a mapping the
// same is done with pread and pwrite.
constexpr off_t kGrowBlocks = 64;

void DbmFile::mapPage() {
    struct stat st;
    if (::fstat(fd_, &st) != 0) return;
    fileSize_ = st.st_size;
    mapLength_ = std::size_t(kDbmMaxBlocks) * blockSize_;
    int prot = PROT_READ | (mode_ == DbmMode::ReadWrite ? PROT_WRITE : 0);
    void* p = ::mmap(nullptr, mapLength_, prot, MAP_SHARED, fd_, 0);
    map_ = p == MAP_FAILED ? nullptr : static_cast<std::uint8_t*>(p);
}

void DbmFile::setUpCache() {
    spare_ = std::make_unique<Block>(blockSize_);
    cache_.clear();
    cache_.resize(std::size_t(cacheSize_));
    slotBlock_.assign(std::size_t(cacheSize_), -1);
    slotUse_.assign(std::size_t(cacheSize_), 0);
    blockSlot_.clear();
    index_.clear();
    index_.resize(std::size_t(blockCount_));
    lines_.assign(std::size_t(blockCount_), PrintLine{});
    useHistogram_.fill(0);
    occupied_ = 0;
}

void DbmFile::releaseAll() {
    if (map_) ::munmap(map_, mapLength_);
    map_ = nullptr;
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    cache_.clear();
    slotBlock_.clear();
    slotUse_.clear();
    spare_.reset();
    trie_.clear();
    freeBlocks_.clear();
    index_.clear();
    lines_.clear();
    blockCount_ = 0;
    freeHead_ = -1;
}

Status DbmFile::open(const std::string& baseName, DbmMode mode, DbmLock lock) {
    if (isOpen()) return Status::invalid(base_ + ": already open");
    base_ = baseName;
    mode_ = mode;
    damage_ = Status();
    // The lock on the page file is taken before the directory is read, so
    // that a writer cannot be halfway through replacing them.
    Status s = openPage(mode == DbmMode::ReadOnly ? O_RDONLY : O_RDWR, lock);
    if (s.ok()) s = readDirectory();
    if (s.ok()) s = checkFreeList();
    if (!s.ok()) {
        releaseAll();
        return s;
    }
    setUpCache();
    mapPage();
    return Status();
}

Status DbmFile::create(const std::string& baseName, DbmLock lock) {
    if (isOpen()) return Status::invalid(base_ + ": already open");
    base_ = baseName;
    mode_ = DbmMode::ReadWrite;
    damage_ = Status();
    // Truncate only once the lock is held, never another program's open file.
    Status s = openPage(O_RDWR | O_CREAT, lock);
    if (!s.ok()) return s;
    if (::ftruncate(fd_, 0) != 0) {
        s = Status::ioError(errno, pagPath() + ": truncate");
        releaseAll();
        return s;
    }
    blockCount_ = 1;
    freeHead_ = -1;
    freeBlocks_.assign(1, false);
    trie_.assign(1, TrieNode{});
    setUpCache();
    mapPage();
    spare_->number = 0;
    s = writeBlock(*spare_);
    // Writing the directory now too means a crash before close leaves an
    // empty, consistent database instead of a page file without directory.
    if (s.ok()) s = writeDirectory();
    if (!s.ok()) releaseAll();
    return s;
}

Status DbmFile::close() {
    if (fd_ < 0) return Status();
    Status result;
    if (mode_ == DbmMode::ReadWrite) {
        for (auto& slot : cache_) {
            if (slot && slot->dirty && slot->slot >= 0 && slotBlock_[std::size_t(slot->slot)] >= 0) {
                Status s = writeBlock(*slot);
                if (result.ok()) result = s;
            }
        }
        const off_t used = off_t(blockCount_) * blockSize_;
        if (result.ok() && map_ && fileSize_ > used) {
            if (::ftruncate(fd_, used) != 0)
                result = Status::ioError(errno, pagPath() + ": truncate");
            else
                fileSize_ = used;
        }
        // Unmapped before the sync: the written pages stay dirty in the page
        // cache, and writing back pages no longer mapped needs no
        // write-protection and processor-wide TLB flush for each of them.
        if (map_) ::munmap(map_, mapLength_);
        map_ = nullptr;
        if (result.ok() && ::fsync(fd_) != 0) result = Status::ioError(errno, pagPath() + ": sync");
        if (result.ok()) result = writeDirectory();
    }
    releaseAll();
    return result;
}

Status DbmFile::readDirectory() {
    const std::string path = dirPath();
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        int err = errno;
        if (err == ENOENT) return Status::notFound(path + ": no such file");
        return Status::ioError(err, path);
    }
    // A trie has at most two nodes per block.
    const std::size_t maxSize = 4 + 2 * (2 * std::size_t(kDbmMaxBlocks));
    std::vector<std::uint8_t> bytes(maxSize + 1);
    std::size_t size = 0;
    while (size < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + size, bytes.size() - size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            int err = errno;
            ::close(fd);
            return Status::ioError(err, path + ": read");
        }
        if (n == 0) break;
        size += std::size_t(n);
    }
    ::close(fd);
    if (size > maxSize) return Status::corrupt(path + ": directory too large");
    if (size < 6) return Status::corrupt(path + ": directory truncated");

    blockCount_ = std::int16_t(get16(&bytes[0]));
    freeHead_ = std::int16_t(get16(&bytes[2]));
    if (blockCount_ < 1) return Status::corrupt(path + ": bad block count " + std::to_string(blockCount_));
    if (freeHead_ < -1 || freeHead_ >= blockCount_)
        return Status::corrupt(path + ": free list head " + std::to_string(freeHead_) + " out of range");

    // The pre-order trie, read without recursion: the stack holds the
    // internal nodes still waiting for their right child.
    trie_.clear();
    freeBlocks_.assign(std::size_t(blockCount_), false);
    std::vector<bool> isLeaf(std::size_t(blockCount_), false);
    struct Pending {
        std::int32_t node;
        bool hasLeft;
    };
    std::vector<Pending> stack;
    std::size_t pos = 4;
    for (;;) {
        if (pos + 2 > size) return Status::corrupt(path + ": trie truncated at byte " + std::to_string(pos));
        std::uint16_t word = get16(&bytes[pos]);
        pos += 2;
        auto index = std::int32_t(trie_.size());
        trie_.push_back(TrieNode{-1, -1, std::uint16_t(word & 0x7fff)});
        if (!stack.empty()) {
            Pending& top = stack.back();
            if (!top.hasLeft) {
                trie_[std::size_t(top.node)].left = index;
                top.hasLeft = true;
            } else {
                trie_[std::size_t(top.node)].right = index;
                stack.pop_back();
            }
        }
        if (word & kInternalBit) {
            if (stack.size() >= kMaxTrieDepth)
                return Status::corrupt(path + ": trie deeper than any key at byte " +
                                       std::to_string(pos - 2));
            stack.push_back({index, false});
        } else {
            int block = word & 0x7fff;
            if (block >= blockCount_)
                return Status::corrupt(path + ": leaf names block " + std::to_string(block) + " of only " +
                                       std::to_string(blockCount_));
            if (isLeaf[std::size_t(block)])
                return Status::corrupt(path + ": block " + std::to_string(block) + " named twice");
            isLeaf[std::size_t(block)] = true;
            if (stack.empty()) break;
        }
    }
    if (pos != size) return Status::corrupt(path + ": bytes after the trie");

    struct stat st;
    if (::fstat(fd_, &st) != 0) return Status::ioError(errno, pagPath());
    const off_t full = off_t(blockCount_) * blockSize_;
    if (st.st_size > full || st.st_size <= full - blockSize_)
        return Status::corrupt(path + " does not match " + pagPath() + ": " + std::to_string(blockCount_) +
                               " blocks listed, page file has " + std::to_string(st.st_size) + " bytes");
    freeBlocks_ = std::move(isLeaf);  // reused below as "is a leaf" until checkFreeList
    return Status();
}

// Walks the free list once at open, so that a split can trust it.  On entry
// freeBlocks_ marks the leaves; on return it marks the free blocks.
Status DbmFile::checkFreeList() {
    std::vector<bool> leaves = std::move(freeBlocks_);
    freeBlocks_.assign(std::size_t(blockCount_), false);
    int n = freeHead_;
    while (n != -1) {
        if (n < 0 || n >= blockCount_ || leaves[std::size_t(n)] || freeBlocks_[std::size_t(n)])
            return Status::corrupt(pagPath() + ": free list reaches bad block " + std::to_string(n));
        freeBlocks_[std::size_t(n)] = true;
        std::uint8_t next[2] = {0xff, 0xff};
        if (::pread(fd_, next, 2, off_t(n) * blockSize_ + 2) != 2)
            return Status::corrupt(pagPath() + ": free block " + std::to_string(n) + " unreadable");
        n = std::int16_t(get16(next));
    }
    return Status();
}

std::int32_t DbmFile::findLeaf(Datum key) const {
    std::int32_t i = 0;
    while (trie_[std::size_t(i)].left >= 0) {
        const TrieNode& node = trie_[std::size_t(i)];
        i = keyBit(key, node.value) ? node.right : node.left;
    }
    return i;
}

Status DbmFile::readInto(Block& b, int number) {
    const off_t at = off_t(number) * blockSize_;
    std::size_t got = 0;
    b.data = b.buffer.data();
    if (map_) {
        got = at < fileSize_ ? std::size_t(std::min<off_t>(blockSize_, fileSize_ - at)) : 0;
        if (mode_ == DbmMode::ReadOnly && got == blockSize_)
            b.data = map_ + at;
        else
            std::memcpy(b.data, map_ + at, got);
    }
    if (b.data == b.buffer.data())
        std::memset(b.data + got, 0, blockSize_ - got);  // a short block reads as zeros
    while (!map_ && got < blockSize_) {
        ssize_t n =
            ::pread(fd_, b.buffer.data() + got, blockSize_ - got, off_t(number) * blockSize_ + off_t(got));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(Status::ioError(errno, pagPath() + ": read block " + std::to_string(number)));
        if (n == 0) break;  // a short last block reads as zeros
        got += std::size_t(n);
    }
    b.number = number;
    b.dirty = false;
    // A read-only database's blocks cannot change: each is checked once,
    // and its index then knows the used count, so that a key found absent
    // by the index never touches the block's bytes.
    BlockIndex& index = index_[std::size_t(number)];
    if (mode_ == DbmMode::ReadOnly && lines_[std::size_t(number)].count != kUnindexed) {
        b.used = lines_[std::size_t(number)].used;
        return Status();
    }
    b.used = get16(b.data);
    auto where = [&] { return pagPath() + ": block " + std::to_string(number); };
    if (b.used > blockSize_ - 2)
        return fail(Status::corrupt(where() + ": used count " + std::to_string(b.used) + " past the block"));
    const std::uint8_t* e = b.entries();
    std::size_t off = 0;
    while (off < b.used) {
        std::size_t keyLen = e[off];
        if (off + keyLen + 2 > b.used)
            return fail(Status::corrupt(where() + ": entry at " + std::to_string(off) + " runs past used"));
        std::size_t valueLen = e[off + 1 + keyLen];
        if (off + keyLen + valueLen + 2 > b.used)
            return fail(Status::corrupt(where() + ": entry at " + std::to_string(off) + " runs past used"));
        off += keyLen + valueLen + 2;
    }
    if (!index.built) indexBlock(b);
    return Status();
}

namespace {
// The first index holding value, searching from start to the end and then
// from 0; the value must be present.
int firstFrom(const std::vector<std::uint8_t>& v, int start, std::uint8_t value) {
    const std::uint8_t* base = v.data();
    if (auto* p =
            static_cast<const std::uint8_t*>(std::memchr(base + start, value, v.size() - std::size_t(start))))
        return int(p - base);
    return int(static_cast<const std::uint8_t*>(std::memchr(base, value, std::size_t(start))) - base);
}
}  // namespace

Result<DbmFile::Block*> DbmFile::getBlock(int number) {
    if (number < 0 || number >= blockCount_ || freeBlocks_[std::size_t(number)])
        return fail(Status::corrupt(dirPath() + ": trie names unusable block " + std::to_string(number)));
    // The probe from the home slot stops at a hit or at the first empty
    // slot; when it comes round without either, the slot with the smallest
    // use count below 255 is taken, the first such in probe order (slot 0
    // when there is none).  The same choice is made here without walking
    // every slot: blockSlot_ finds a hit, useHistogram_ the smallest count.
    if (std::size_t(number) < blockSlot_.size() && blockSlot_[std::size_t(number)] >= 0) {
        int hit = blockSlot_[std::size_t(number)];
        bumpUse(hit);
        return cache_[std::size_t(hit)].get();
    }
    const int slots = int(cache_.size());
    const int home = number < slots ? number : number % slots;
    auto next = [slots](int i) { return i + 1 == slots ? 0 : i + 1; };
    int chosen = home;
    if (occupied_ < slots) {
        while (slotBlock_[std::size_t(chosen)] >= 0) chosen = next(chosen);
    } else {
        int smallest = 0;
        while (smallest < 255 && useHistogram_[std::size_t(smallest)] == 0) ++smallest;
        if (smallest == 255)
            chosen = 0;
        else
            chosen = firstFrom(slotUse_, home, std::uint8_t(smallest));
    }

    std::unique_ptr<Block>& slot = cache_[std::size_t(chosen)];
    if (slotBlock_[std::size_t(chosen)] >= 0) {
        if (slot->dirty) {
            if (Status s = writeBlock(*slot); !s.ok()) return s;
        }
        releaseSlot(chosen);
    }
    if (!slot) slot = std::make_unique<Block>(blockSize_);
    if (Status s = readInto(*slot, number); !s.ok()) return s;
    slot->slot = chosen;
    slotBlock_[std::size_t(chosen)] = number;
    if (blockSlot_.size() <= std::size_t(number)) blockSlot_.resize(std::size_t(number) + 1, -1);
    blockSlot_[std::size_t(number)] = std::int16_t(chosen);
    slotUse_[std::size_t(chosen)] = 1;
    ++useHistogram_[1];
    ++occupied_;
    return slot.get();
}

void DbmFile::releaseSlot(int slot) {
    std::int32_t held = slotBlock_[std::size_t(slot)];
    blockSlot_[std::size_t(held)] = -1;
    slotBlock_[std::size_t(slot)] = -1;
    --useHistogram_[slotUse_[std::size_t(slot)]];
    slotUse_[std::size_t(slot)] = 0;
    --occupied_;
}

void DbmFile::bumpUse(int slot) {
    std::uint8_t& count = slotUse_[std::size_t(slot)];
    --useHistogram_[count];
    if (count < 254) {
        ++useHistogram_[++count];
        return;
    }
    count = 255;
    useHistogram_.fill(0);
    for (std::size_t i = 0; i < slotUse_.size(); ++i) {
        slotUse_[i] = std::uint8_t(slotUse_[i] / 2);
        if (slotBlock_[i] >= 0) ++useHistogram_[slotUse_[i]];
    }
}

Status DbmFile::writeBlock(Block& b) {
    put16(b.data, b.used);
    const off_t at = off_t(b.number) * blockSize_;
    if (map_) {
        const off_t end = at + blockSize_;
        if (end > fileSize_) {
            // Grown a stretch at a time: one allocation per block costs more
            // than the stores it serves.  close() cuts the file back to the
            // blocks in use, so the stretch never reaches a closed database.
            // A new file gets its first block alone, so that a creation cut
            // short leaves a page file of one block.
            const off_t stretch =
                fileSize_ == 0 ? off_t(blockSize_) : std::max<off_t>(kGrowBlocks * blockSize_, fileSize_ / 8);
            const off_t grown = std::min<off_t>(std::max(end, fileSize_ + stretch), off_t(mapLength_));
            if (int err = ::posix_fallocate(fd_, fileSize_, grown - fileSize_); err != 0)
                return fail(Status::ioError(err, pagPath() + ": grow to block " + std::to_string(b.number)));
            fileSize_ = grown;
        }
        std::memcpy(map_ + at, b.data, blockSize_);
    } else {
        Status s = writeAll(fd_, b.data, blockSize_, at, pagPath());
        if (!s.ok()) return fail(s);
    }
    b.dirty = false;
    return Status();
}

Status DbmFile::writeBack(Block& b) {
    if (&b == spare_.get()) return writeBlock(b);
    bumpUse(b.slot);
    b.dirty = true;
    return Status();
}

Status DbmFile::writeDirectory() {
    std::vector<std::uint8_t> bytes(4);
    put16(&bytes[0], std::uint16_t(blockCount_));
    put16(&bytes[2], std::uint16_t(std::int16_t(freeHead_)));
    std::vector<std::int32_t> stack{0};
    while (!stack.empty()) {
        const TrieNode& node = trie_[std::size_t(stack.back())];
        stack.pop_back();
        std::uint16_t word = node.value;
        if (node.left >= 0) {
            word |= kInternalBit;
            stack.push_back(node.right);
            stack.push_back(node.left);
        }
        bytes.push_back(std::uint8_t(word & 0xff));
        bytes.push_back(std::uint8_t(word >> 8));
    }
    // Replace the directory whole: a new file, synced, renamed into place.
    const std::string path = dirPath();
    const std::string tmp = path + ".tmp";
    int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return fail(Status::ioError(errno, tmp));
    Status s = writeAll(fd, bytes.data(), bytes.size(), 0, tmp);
    if (s.ok() && ::fsync(fd) != 0) s = Status::ioError(errno, tmp + ": sync");
    if (::close(fd) != 0 && s.ok()) s = Status::ioError(errno, tmp + ": close");
    if (s.ok() && ::rename(tmp.c_str(), path.c_str()) != 0) s = Status::ioError(errno, path + ": rename");
    if (!s.ok()) {
        ::unlink(tmp.c_str());
        return fail(s);
    }
    return s;
}

namespace {
struct Entry {
    std::size_t offset, size;
    std::string_view key, value;
};
// Entries of a block that readInto has checked.
template <typename F>
bool forEachEntry(const std::uint8_t* e, std::size_t used, F&& f) {
    std::size_t off = 0;
    while (off < used) {
        std::size_t keyLen = e[off];
        std::size_t valueLen = e[off + 1 + keyLen];
        Entry entry{off, keyLen + valueLen + 2,
                    std::string_view(reinterpret_cast<const char*>(e + off + 1), keyLen),
                    std::string_view(reinterpret_cast<const char*>(e + off + 2 + keyLen), valueLen)};
        if (f(entry)) return true;
        off += entry.size;
    }
    return false;
}

}  // namespace

void DbmFile::indexBlock(const Block& b) {
    BlockIndex& index = index_[std::size_t(b.number)];
    indexScratch_.clear();
    forEachEntry(b.data + 2, b.used, [&](const Entry& entry) {
        indexScratch_.push_back(std::uint32_t(fingerprint(Datum(entry.key))) << 16 |
                                std::uint32_t(entry.offset));
        return false;
    });
    // Exact for a read-only database, whose blocks never grow.
    index.count = 0;
    if (index.capacity < indexScratch_.size() || mode_ == DbmMode::ReadOnly) {
        index.capacity = 0;
        index.reserve(indexScratch_.size());
    }
    for (std::uint32_t slot : indexScratch_) index.add(std::uint16_t(slot >> 16), std::uint16_t(slot));
    index.used = b.used;
    index.built = true;
    syncLine(b.number);
}

void DbmFile::syncLine(int number) {
    const BlockIndex& index = index_[std::size_t(number)];
    PrintLine& line = lines_[std::size_t(number)];
    line.count = index.count;
    line.used = index.used;
    // A block with no entries has no prints to copy (and may have no array).
    if (const std::size_t n = std::min<std::size_t>(index.count, kLinePrints); n > 0)
        std::memcpy(line.prints, index.prints(), n * 2);
}

void DbmFile::BlockIndex::reserve(std::size_t n) {
    if (n <= capacity) return;
    auto grown = std::make_unique<std::uint16_t[]>(2 * n);
    if (count > 0) {
        std::memcpy(grown.get(), prints(), count * 2u);
        std::memcpy(grown.get() + n, offsets(), count * 2u);
    }
    slots = std::move(grown);
    capacity = std::uint16_t(n);
}

void DbmFile::BlockIndex::add(std::uint16_t print, std::uint16_t offset) {
    if (count == capacity) reserve(std::max<std::size_t>(8, 2u * capacity));
    slots[count] = print;
    slots[capacity + count] = offset;
    ++count;
}

// The offset of key's entry among the block's entries, or -1.
std::int32_t DbmFile::findInBlock(Block& b, Datum key, std::uint16_t print) {
    BlockIndex& index = index_[std::size_t(b.number)];
    if (!index.built) indexBlock(b);
    const std::uint8_t* e = b.entries();
    const std::uint16_t* prints = index.prints();
    for (std::size_t i = 0; i < index.count; ++i) {
        if (prints[i] != print) continue;
        const std::uint32_t off = index.offsets()[i];
        if (e[off] == key.size && (key.size == 0 || std::memcmp(e + off + 1, key.data, key.size) == 0))
            return std::int32_t(off);
    }
    return -1;
}

namespace {
std::size_t entrySize(const std::uint8_t* entry) { return 2u + entry[0] + entry[1 + entry[0]]; }
}  // namespace

Result<std::optional<Datum>> DbmFile::fetch(Datum key) {
    if (!damage_.ok()) return damage_;
    if (fd_ < 0) return Status::invalid(base_ + ": not open");
    if (key.size > kDbmMaxDatum) return std::optional<Datum>();
    const std::uint16_t print = fingerprint(key);
    const std::uint16_t number = trie_[std::size_t(findLeaf(key))].value;
    // Start loading the block's fingerprints while the cache finds it.
    if (number < lines_.size()) {
        __builtin_prefetch(&lines_[number]);
        __builtin_prefetch(&index_[number]);
    }
    auto block = getBlock(number);
    if (!block) return block.status();
    Block* b = *block;
    // Most keys are settled by the line alone, absent ones without touching
    // the block.  (getBlock has indexed the block.)
    const PrintLine& line = lines_[number];
    std::int32_t off = -1;
    if (line.count <= kLinePrints) {
        const std::uint8_t* e = b->entries();
        for (std::size_t i = 0; i < line.count; ++i) {
            if (line.prints[i] != print) continue;
            const std::uint32_t at = index_[number].offsets()[i];
            if (e[at] == key.size && (key.size == 0 || std::memcmp(e + at + 1, key.data, key.size) == 0)) {
                off = std::int32_t(at);
                break;
            }
        }
    } else {
        off = findInBlock(*b, key, print);
    }
    if (off < 0) return std::optional<Datum>();
    const std::uint8_t* e = b->entries() + off;
    return std::optional<Datum>(Datum(reinterpret_cast<const char*>(e + 2 + key.size), e[1 + key.size]));
}

Result<bool> DbmFile::remove(Datum key) {
    if (!damage_.ok()) return damage_;
    if (fd_ < 0) return Status::invalid(base_ + ": not open");
    if (mode_ != DbmMode::ReadWrite) return Status::invalid(base_ + ": opened read-only");
    if (key.size > kDbmMaxDatum) return false;
    const std::uint16_t print = fingerprint(key);
    auto block = getBlock(trie_[std::size_t(findLeaf(key))].value);
    if (!block) return block.status();
    Block* b = *block;
    const std::int32_t found = findInBlock(*b, key, print);
    if (found < 0) return false;
    std::uint8_t* e = b->entries();
    const std::size_t off = std::size_t(found), size = entrySize(e + off);
    std::memmove(e + off, e + off + size, b->used - off - size);
    b->used = std::uint16_t(b->used - size);
    std::memset(e + b->used, 0, size);
    indexBlock(*b);
    if (Status s = writeBack(*b); !s.ok()) return s;
    return true;
}

Status DbmFile::store(Datum key, Datum value) {
    if (!damage_.ok()) return damage_;
    if (fd_ < 0) return Status::invalid(base_ + ": not open");
    if (mode_ != DbmMode::ReadWrite) return Status::invalid(base_ + ": opened read-only");
    if (key.size > kDbmMaxDatum || value.size > kDbmMaxDatum)
        return Status::invalid(base_ + ": key or value longer than 255 bytes");
    const std::size_t need = key.size + value.size + 2;
    if (need > blockSize_ - 2u) return Status::invalid(base_ + ": entry larger than a block");
    const std::uint16_t print = fingerprint(key);
    for (int splits = 0;; ++splits) {
        if (splits > kMaxSplitsPerStore)
            return fail(Status::corrupt(pagPath() + ": blocks do not match the directory"));
        std::int32_t leaf = findLeaf(key);
        auto block = getBlock(trie_[std::size_t(leaf)].value);
        if (!block) return block.status();
        Block* b = *block;
        std::uint8_t* e = b->entries();
        const std::size_t room = blockSize_ - 2u;
        const std::int32_t found = findInBlock(*b, key, print);
        const std::size_t oldOff = std::size_t(found), oldSize = found < 0 ? 0 : entrySize(e + oldOff);
        if (found >= 0 && oldSize == need) {
            std::memcpy(e + oldOff + 2 + key.size, value.data, value.size);
            return writeBack(*b);
        }
        // The old entry goes only once the new one is sure to fit, so that a
        // failed split never loses it.
        std::size_t usedAfter = b->used - oldSize;
        if (room - usedAfter >= need) {
            if (found >= 0) {
                std::memmove(e + oldOff, e + oldOff + oldSize, b->used - oldOff - oldSize);
                b->used = std::uint16_t(usedAfter);
            }
            BlockIndex& index = index_[std::size_t(b->number)];
            const std::uint32_t at = b->used;
            std::uint8_t* p = e + b->used;
            p[0] = std::uint8_t(key.size);
            std::memcpy(p + 1, key.data, key.size);
            p[1 + key.size] = std::uint8_t(value.size);
            std::memcpy(p + 2 + key.size, value.data, value.size);
            b->used = std::uint16_t(b->used + need);
            std::memset(e + b->used, 0, room - b->used);
            if (found >= 0) {
                indexBlock(*b);
            } else {
                index.add(print, std::uint16_t(at));
                index.used = b->used;
                syncLine(b->number);
            }
            return writeBack(*b);
        }
        if (Status s = split(leaf, b, key); !s.ok()) return s;
    }
}

Status DbmFile::split(std::int32_t leaf, Block* b, Datum key) {
    // The split bit: where the new key first differs from the block's first
    // other key.  All keys of the block agree on the bits tested above it.
    int bit = -1;
    forEachEntry(b->entries(), b->used, [&](const Entry& entry) {
        if (entry.key == key.view()) return false;
        bit = lowestDifferingBit(key.view(), entry.key);
        if (bit < 0) bit = -2;
        return true;
    });
    if (bit == -2) return Status::invalid(base_ + ": key cannot be told apart from a stored key");
    if (bit < 0)
        return fail(Status::corrupt(pagPath() + ": block " + std::to_string(b->number) + " cannot split"));
    if (bit > 0x7fff) return Status::invalid(base_ + ": key bit past the directory's range");

    // Claim the new block before changing anything.  Like a block appended
    // at the end, a block off the free list is built in the spare buffer and
    // written at once.
    int number;
    int nextFree = -1;
    if (freeHead_ >= 0) {
        number = freeHead_;
        std::uint8_t next[2];
        if (::pread(fd_, next, 2, off_t(number) * blockSize_ + 2) != 2)
            return fail(
                Status::corrupt(pagPath() + ": free block " + std::to_string(number) + " unreadable"));
        nextFree = std::int16_t(get16(next));
    } else {
        if (blockCount_ >= kDbmMaxBlocks)
            return Status::full(base_ + ": database full (" + std::to_string(kDbmMaxBlocks) + " blocks)");
        number = blockCount_;
    }
    Block* fresh = spare_.get();
    fresh->data = fresh->buffer.data();
    std::fill(fresh->buffer.begin(), fresh->buffer.end(), 0);
    fresh->number = number;
    fresh->used = 0;
    fresh->dirty = false;

    std::vector<std::uint8_t> kept(blockSize_ - 2u, 0);
    std::size_t keptUsed = 0;
    forEachEntry(b->entries(), b->used, [&](const Entry& entry) {
        const std::uint8_t* src = b->entries() + entry.offset;
        if (keyBit(Datum(entry.key), unsigned(bit))) {
            std::memcpy(fresh->entries() + fresh->used, src, entry.size);
            fresh->used = std::uint16_t(fresh->used + entry.size);
        } else {
            std::memcpy(kept.data() + keptUsed, src, entry.size);
            keptUsed += entry.size;
        }
        return false;
    });
    std::memcpy(b->entries(), kept.data(), kept.size());
    b->used = std::uint16_t(keptUsed);
    indexBlock(*b);

    if (Status s = writeBlock(*fresh); !s.ok()) return s;
    if (number == blockCount_) {
        ++blockCount_;
        freeBlocks_.push_back(false);
        index_.emplace_back();
        lines_.emplace_back();
    } else {
        freeBlocks_[std::size_t(number)] = false;
        freeHead_ = nextFree;
    }
    indexBlock(*fresh);
    if (Status s = writeBack(*b); !s.ok()) return s;

    auto left = std::int32_t(trie_.size());
    trie_.push_back(TrieNode{-1, -1, std::uint16_t(b->number)});
    trie_.push_back(TrieNode{-1, -1, std::uint16_t(number)});
    TrieNode& node = trie_[std::size_t(leaf)];
    node.value = std::uint16_t(bit);
    node.left = left;
    node.right = left + 1;
    return Status();
}

Status DbmCursor::first() { return seek(0, 0); }

Status DbmCursor::next() {
    if (!valid_) return Status();
    return seek(block_, offset_ + entrySize_);
}

Status DbmCursor::seek(int block, std::size_t offset) {
    valid_ = false;
    if (!db_.damage_.ok()) return db_.damage_;
    if (!db_.isOpen()) return Status::invalid(db_.base_ + ": not open");
    for (; block < db_.blockCount_; ++block, offset = 0) {
        if (db_.freeBlocks_[std::size_t(block)]) continue;
        auto got = db_.getBlock(block);
        if (!got) return got.status();
        DbmFile::Block* b = *got;
        if (offset >= b->used) continue;
        const std::uint8_t* e = b->entries() + offset;
        keySize_ = e[0];
        valueSize_ = e[1 + keySize_];
        entrySize_ = keySize_ + valueSize_ + 2;
        buf_.assign(reinterpret_cast<const char*>(e + 1), keySize_);
        buf_.append(reinterpret_cast<const char*>(e + 2 + keySize_), valueSize_);
        block_ = block;
        offset_ = offset;
        valid_ = true;
        return Status();
    }
    block_ = db_.blockCount_;
    return Status();
}

}  // namespace quib
