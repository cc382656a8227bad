// checker/app/app.h: the pagemind program's entry and its commands.
#pragma once

#include <cstdio>
#include <string>

namespace pagemind {

class CAnchor;

// The whole program: reads the command line, runs the chosen command and
// returns the exit status.
int RunPagemind(int argc, char** argv);

// `pagemind --links FILE`: writes one line per anchor of the file to out,
// the URL, a tab and the text, with tab, line feed, carriage return and
// backslash written as \t, \n, \r and \\.  Failures go to err as one line.
// Returns the exit status: 0, or 1 when the file cannot be read or the
// output cannot be written.
int RunLinksCommand(const std::string& path, std::FILE* out, std::FILE* err);

// One line of that listing, line feed included.
std::string FormatLinkLine(const CAnchor& anchor);

}  // namespace pagemind

// Settings, the run and the dialogs.
#include "checker/app/checker.h"
