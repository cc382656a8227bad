// What every library of quib may use: the result type, strings and
// containers, the line reader, the path helpers, the out-of-memory exit and
// the program-wide settings.
#pragma once

#include "reader/app/base/charset.h"
#include "reader/app/base/containers.h"
#include "reader/app/base/current.h"
#include "reader/app/base/header.h"
#include "reader/app/base/line_reader.h"
#include "reader/app/base/memory.h"
#include "reader/app/base/paths.h"
#include "reader/app/base/result.h"
#include "reader/app/base/settings.h"
#include "reader/app/base/shared_string.h"
#include "reader/app/base/text.h"
#include "reader/app/base/trace.h"
