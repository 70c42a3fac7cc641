// The kvinkjetopt-check command: options, the files in order, the output.
#pragma once

#include <cstdio>
#include <span>

// Exit status: 0 without warnings, 1 with warnings or errors, 2 when a file
// cannot be read, the command line is wrong or the output cannot be written.
// With --models: 0 when the list was printed, empty or not, else 2.
// `args` excludes the program name. Findings go to `pOut`, problems of the
// run itself to `pErr`.
int RunCheckCommand(std::span<const char* const> args, FILE* pOut, FILE* pErr);
