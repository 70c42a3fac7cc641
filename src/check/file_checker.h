// Reads one settings file with the tool's own readers and turns what they
// report, line by line, into diagnostics.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "check/diagnostic.h"
#include "kvfiletool/rc_info.h"

enum class CheckedFileKind { kFuncList, kRc };

struct FileCheckResult {
  bool bRead = false;    // false: the file could not be opened or read
  std::string failure;   // why, when not read
  std::vector<Diagnostic> diagnostics;  // in line order, notes included
};

// Opens `path` as the tool would and reads it into a fresh record of its own
// (never g_RcInfo), with the reader of `kind`. Never writes.
FileCheckResult CheckFile(CheckedFileKind kind, const std::string& path);

// CheckFile's work on a stream that is already open, read into `pRcInfo`;
// the diagnostics name `path`.
FileCheckResult CheckStream(CheckedFileKind kind, const std::string& path, FILE* pFile,
                            RcInfo* pRcInfo);
