/*
 * Hands the process arguments to run_main and returns its status.
 */
#include "cli/run_cli.h"

int main(int argc, char** argv) { return kinora::run_main(argc, argv); }
