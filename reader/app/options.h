// The command line: the classic option scanner and quib's options.
#pragma once

#include <cstdio>

#include "reader/app/base/base.h"
#include "reader/tui/tui.h"

namespace quib {

// The classic getopt, its state kept in the object rather than in globals.
// An unknown letter or a missing argument writes "<argv[0]>: illegal option
// -- x" or "<argv[0]>: option requires an argument -- x" to `errors` (when
// `printErrors`) and yields '?'.  Scanning ends at the first word that does
// not begin with '-', at "-" alone, and after "--" (which is consumed).
struct getopt {
    static constexpr int kEnd = -1;

    int next(int argc, char* const argv[], const char* letters);

    int index = 1;     // next word to look at
    int position = 1;  // place inside the current word
    bool printErrors = true;
    const char* argument = nullptr;  // of the option just returned; points into argv
    std::FILE* errors = stderr;
};

constexpr char kQuibOptionLetters[] = "a:bc:fh:mrs";

// Scans quib's options into `options`.  False after a scanner error, whose
// message is already written; the caller exits with status 1.
bool scanOptions(int argc, char* const argv[], StartOptions& options, std::FILE* errors = stderr);

// A separator given as a UTF-8 character becomes the byte of the display
// code page that shows it, once the page is known (the charset setting);
// a character the page lacks leaves the default separator.
void resolveColumnSeparator(StartOptions& options, CodePage page);

// The rows the root window covers, first and last, for `-h requested` on a
// screen of `screenRows` rows: the top N rows for 0 < N < rows, the bottom
// -N rows for 0 < -N < rows, else the whole screen.
struct RowRange {
    int first;
    int last;
};
RowRange rootWindowRows(int requested, int screenRows);

}  // namespace quib
