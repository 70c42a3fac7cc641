// The printer's rc file: section header with the printer name, then one
// key=value line per parameter.
#pragma once

#include <cstdio>

#include "kvfiletool/rc_info.h"

// Reads the file into `pRcInfo` without availability or range checks.
// Returns 0; 1 (reported, naming the path) when it cannot be opened or read;
// 5 (reported) when its header rules fail. Lines before a failure stay applied.
int ReadRcFile(const char* pszPath, RcInfo* pRcInfo);

// Replaces the file at `pszPath` atomically with the whole record in its
// canonical form, mode 0666. Returns 0 once the new file is on disk; 1
// (reported, naming the path) on any failure, the old file then untouched.
int WriteRcFile(const char* pszPath, RcInfo* pRcInfo);

// Writes the line(s) of row `nIndex` to `pFile`; nothing for a row outside
// 0..19. Returns 0, or -1 when a write failed.
int WriteParamLine(FILE* pFile, int nIndex, const RcInfo* pRcInfo);
