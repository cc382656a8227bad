// The one answer to running out of memory: put the terminal back, say
// "Out of memory" on standard error and exit with status 1.  No caller ever
// tests an allocation.
#pragma once

namespace quib {

// Installs the handler for every failed operator new.  Called first thing in main.
void installOutOfMemoryHandler();

// For allocations made outside operator new (C library calls that report
// ENOMEM): the same exit.
[[noreturn]] void outOfMemory();

// Set by the screen once it owns the terminal, cleared when it lets go:
// called before the message is written so the message lands on a sane
// terminal.  It must not allocate.
void setOutOfMemoryCleanup(void (*restoreTerminal)());

}  // namespace quib
