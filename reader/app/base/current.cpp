/*
 * Returns one function-local static, created on first call and shared program-wide.
 */
#include "reader/app/base/current.h"

namespace quib {

CurrentValues& current() {
    static CurrentValues values;
    return values;
}

}  // namespace quib
