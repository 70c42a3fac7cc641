// The whole course of one run of the tool.
#pragma once

// Runs the tool with the process arguments as received, argv[0] being the
// invocation name "kvinkjetopt_<model>". Prints at most one message and
// returns the exit status: 0, or the code of that message (1, 2, 5, 11, 12).
int ToolMain(int argc, char** argv);
