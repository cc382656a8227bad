/*
 * Hands the command line to runQuib and returns its exit status.
 */
#include "reader/app/app.h"

int main(int argc, char** argv) { return quib::runQuib(argc, argv); }
