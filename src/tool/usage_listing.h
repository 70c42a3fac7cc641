// The listing printed when the tool is run without arguments: where the two
// settings files are, and every option with every value the table knows.
#pragma once

#include <cstdio>

// Writes the listing for program name `pszProgram` to `pStream`. Without a
// printer name the paths carry "[printer name]" and the heading is "Usage:".
// Returns 0; whether the listing arrived, FinishOutput tells.
int PrintUsage(const char* pszProgram, FILE* pStream, const char* pszPrinter);
