// The scripted server as a program, for tests driven from the shell: prints
// "PORT CLOSER-PORT" on one line and serves until it is sent SIGTERM.
#include <unistd.h>

#include <cstdio>

#include "tests/checker_run/test_server.h"

int main() {
    pagemind_test::CScriptedServer server;
    std::printf("%d %d\n", server.Port(), server.CloserPort());
    std::fflush(stdout);
    for (;;) ::pause();
}
