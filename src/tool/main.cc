/*
 * Hands the arguments to ToolMain and exits with its result.
 */
#include "tool/run_driver.h"

int main(int argc, char** argv) { return ToolMain(argc, argv); }
