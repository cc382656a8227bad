// The reader's start-up, configuration and main flow.
#pragma once

namespace quib {

// Runs quib with its command line; returns the exit status.
int runQuib(int argc, char** argv);

}  // namespace quib
