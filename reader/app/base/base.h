// What every library of quib may use: the result type, strings and
// containers, the line reader and the path helpers.
#pragma once

#include "reader/app/base/line_reader.h"
#include "reader/app/base/result.h"
#include "reader/app/base/header.h"
#include "reader/app/base/shared_string.h"
