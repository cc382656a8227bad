// The reader's start-up, configuration and main flow.
#pragma once

namespace quib {

// Runs quib with its command line; returns the exit status.  After a
// shut-down caused by a hang-up or termination signal it does not return:
// the program ends by that signal.
int runQuib(int argc, char** argv);

}  // namespace quib
