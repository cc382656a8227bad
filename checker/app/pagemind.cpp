// The command line of pagemind.
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string_view>

#include "checker/app/app.h"

namespace pagemind {
namespace {

void OutOfMemory() {
    static const char kMessage[] = "Out of memory\n";
    ssize_t ignored = ::write(2, kMessage, sizeof kMessage - 1);
    (void)ignored;
    std::_Exit(1);
}

const char kUsage[] =
    "usage: pagemind --links FILE   list the links of FILE: URL, tab, text, one a line\n"
    "       pagemind --help         show this help\n";

}  // namespace

int RunPagemind(int argc, char** argv) {
    std::set_new_handler(OutOfMemory);
    if (argc >= 2) {
        std::string_view word = argv[1];
        if (word == "--help") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (word == "--links" && argc == 3) return RunLinksCommand(argv[2], stdout, stderr);
        if (word.substr(0, 8) == "--links=" && argc == 2) return RunLinksCommand(argv[1] + 8, stdout, stderr);
    }
    std::fputs(kUsage, stderr);
    return 2;
}

}  // namespace pagemind
