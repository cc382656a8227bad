#include <cstdio>

#include "reader/app/app.h"

namespace quib {

int runQuib(int, char**) {
    std::fputs("quib: not yet able to start\n", stderr);
    return 1;
}

}  // namespace quib
