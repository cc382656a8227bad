#include "reader/app/base/memory.h"

#include <unistd.h>

#include <atomic>
#include <new>

namespace quib {

namespace {

std::atomic<void (*)()> cleanup{nullptr};

void onNewFailure() { outOfMemory(); }

}  // namespace

void installOutOfMemoryHandler() { std::set_new_handler(onNewFailure); }

void setOutOfMemoryCleanup(void (*restoreTerminal)()) { cleanup = restoreTerminal; }

void outOfMemory() {
    if (auto restore = cleanup.exchange(nullptr)) restore();
    static const char kMessage[] = "Out of memory\n";
    // write(2) and _exit: nothing here may need the heap that just ran out.
    ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    ::_exit(1);
}

}  // namespace quib
