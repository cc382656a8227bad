// Placeholder until the full-screen dialog exists.
#include <cstdio>

#include "checker/app/app.h"

namespace pagemind {

int RunInteractive(CEventLoop&, CProfile&, CSettings&, bool) {
    std::fputs("pagemind: the interactive dialog is not available; use -u\n", stderr);
    return EXIT_USAGE;
}

}  // namespace pagemind
