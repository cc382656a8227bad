// The developer trace: off unless QUIB_TRACE names a file, then each call
// appends one timestamped line to it.  Never trace passphrases, credentials
// or message bodies.
#pragma once

namespace quib {

void trace(const char* format, ...) __attribute__((format(printf, 1, 2)));

}  // namespace quib
