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

// CheckFile for a function list, read into `pModel`, a record in the
// initial state: it then holds what the model allows, for CheckRcAgainst.
FileCheckResult CheckFuncListInto(const std::string& path, RcInfo* pModel);

// CheckFile for an rc file, read as the tool reads it: into a record that
// holds the function list already, here a copy of `model`. Also warns about
// every value the file sets that the model does not allow, at the line that
// sets it last.
FileCheckResult CheckRcAgainst(const std::string& path, const RcInfo& model);

// CheckFile's work on a stream that is already open, read into `pRcInfo`;
// the diagnostics name `path`.
FileCheckResult CheckStream(CheckedFileKind kind, const std::string& path, FILE* pFile,
                            RcInfo* pRcInfo);
