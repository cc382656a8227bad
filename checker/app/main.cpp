/*
 * Program entry: RunPagemind gets argc and argv, and its result is the exit status.
 */
#include "checker/app/app.h"

int main(int argc, char** argv) { return pagemind::RunPagemind(argc, argv); }
