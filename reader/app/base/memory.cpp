/*
 * Hands out large blocks and provides the single out-of-memory exit. Both a failed operator new
 * and a failed explicit allocation end there, after the registered terminal cleanup has run.
 */
#include "reader/app/base/memory.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace quib {

namespace {

std::atomic<void (*)()> cleanup{nullptr};

void onNewFailure() { outOfMemory(); }

}  // namespace

void* allocateBlock(std::size_t size) {
    constexpr std::size_t kHugePage = kHugeBlockSize;
    if (size < kHugePage) {
        // A request of 0 asks for 1 byte, so a null result can only mean failure.
        void* block = std::malloc(size == 0 ? 1 : size);
        if (!block) outOfMemory();
        return block;
    }
    // Rounds up to a multiple of 2 MB, which aligned_alloc needs for this alignment; for example,
    // 3 MB becomes 4 MB.
    size = (size + kHugePage - 1) & ~(kHugePage - 1);
    void* block = std::aligned_alloc(kHugePage, size);
    if (!block) outOfMemory();
    (void)::madvise(block, size, MADV_HUGEPAGE);  // advice only: without it, small pages
    return block;
}

void freeBlock(void* block) { std::free(block); }

void installOutOfMemoryHandler() { std::set_new_handler(onNewFailure); }

void setOutOfMemoryCleanup(void (*restoreTerminal)()) { cleanup = restoreTerminal; }

void outOfMemory() {
    // The exchange takes the cleanup out, so it runs at most once even if this exit is reached
    // again.
    if (auto restore = cleanup.exchange(nullptr)) restore();
    static const char kMessage[] = "Out of memory\n";
    // write(2) and _exit: nothing here may need the heap that just ran out.
    ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    ::_exit(1);
}

}  // namespace quib
