// The news store: what the rest of quib (and quib-import) may use.
//   dbm.h        the key/value database behind the history and readart
#pragma once

#include "reader/store/dbm.h"
