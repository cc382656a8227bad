// The command line of pagemind.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>
#include <vector>

#include "checker/app/app.h"

namespace pagemind {
namespace {

void OutOfMemory() {
    static const char kMessage[] = "Out of memory\n";
    ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    // _Exit ends at once, running no destructors or atexit handlers.
    std::_Exit(1);
}

}  // namespace

int RunPagemind(int argc, char** argv) {
    // Set first, so a failed allocation ends the run with the message instead of throwing
    // bad_alloc.
    std::set_new_handler(OutOfMemory);
    // Skips argv[0], the program name.
    std::vector<std::string> words(argv + 1, argv + argc);
    return RunChecker(words);
}

}  // namespace pagemind
