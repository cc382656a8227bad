// quib-import: fills the news database under $QUIB and the INBOX under
// $HOME/mail from SOUP packets, mailboxes and news batches.
#pragma once

namespace quib {

// The whole program: parses the arguments, reads QUIB, HOME and QUIBRC,
// imports, reports on standard error and gives the exit status (0 all
// done, 1 something was damaged or failed, 2 bad usage).
int runImport(int argc, char** argv);

}  // namespace quib
