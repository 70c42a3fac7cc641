// The texts of "--help" and "--version", which need no model and read no file.
#pragma once

#include <cstdio>

// Both return 0, or -1 when writing to `pStream` failed.
int PrintHelp(FILE* pStream);
int PrintVersion(FILE* pStream);
