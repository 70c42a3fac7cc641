// The texts of "--help" and "--version", which need no model and read no file.
#pragma once

#include <cstdio>

// Both only write; FinishOutput tells whether it arrived.
void PrintHelp(FILE* pStream);
void PrintVersion(FILE* pStream);
