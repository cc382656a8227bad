// The one answer to running out of memory: put the terminal back, say
// "Out of memory" on standard error and exit with status 1.  No caller ever
// tests an allocation.  And the blocks that large tables are built in.
#pragma once

#include <cstddef>

namespace quib {

// Installs the handler for every failed operator new.  Called first thing in main.
void installOutOfMemoryHandler();

// For allocations made outside operator new (C library calls that report
// ENOMEM): the same exit.
[[noreturn]] void outOfMemory();

// Blocks for the large tables built in one go, such as the summaries and
// threads of a group visit (some 15 MB for 100,000 articles).  Each 4 KB
// page of fresh memory costs a fault on its first touch, microseconds each
// under a hypervisor; so a block of 2 MB or more is aligned to 2 MB and
// asked to be backed by huge pages, one fault for 512 small ones where the
// system allows it.  The bytes are not initialised; release with
// freeBlock.  Running out of memory takes the outOfMemory exit.
void* allocateBlock(std::size_t size);
void freeBlock(void* block);
// The block size (a multiple of 2 MB) that gets huge pages.
constexpr std::size_t kHugeBlockSize = std::size_t(2) << 20;
struct BlockDeleter {
    void operator()(void* block) const { freeBlock(block); }
};

// Set by the screen once it owns the terminal, cleared when it lets go:
// called before the message is written so the message lands on a sane
// terminal.  It must not allocate.
void setOutOfMemoryCleanup(void (*restoreTerminal)());

}  // namespace quib
