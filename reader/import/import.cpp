#include "reader/import/import.h"

namespace quib {

int runImport(int, char**) { return 0; }

}  // namespace quib
