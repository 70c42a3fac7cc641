// Reads one settings file with the tool's own readers and turns what they
// report, line by line, into diagnostics.
#pragma once

#include <string>
#include <vector>

#include "check/diagnostic.h"

enum class CheckedFileKind { kFuncList, kRc };

struct FileCheckResult {
  bool bRead = false;    // false: the file could not be opened or read
  std::string failure;   // why, when not read
  std::vector<Diagnostic> diagnostics;  // in line order, notes included
};

// Reads `path` as the tool would (LoadFuncFile or ReadRcFile, into the
// process's settings record) with an observer installed. Never writes.
FileCheckResult CheckFile(CheckedFileKind kind, const std::string& path);
