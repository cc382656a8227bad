/*
 * Hands the command line to runImport and returns its result as the exit status.
 */
#include "reader/import/import.h"

int main(int argc, char** argv) { return quib::runImport(argc, argv); }
