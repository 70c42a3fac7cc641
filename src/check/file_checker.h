// Reads one settings file with the tool's own readers and turns what they
// report, line by line, into diagnostics.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "check/diagnostic.h"
#include "kvfiletool/rc_info.h"

enum class CheckedFileKind { kFuncList, kRc };

// One file to check, and what it is read into and against.
struct CheckRequest {
  CheckedFileKind kind = CheckedFileKind::kRc;
  // Names the file in every diagnostic; opened as the tool opens it unless
  // `pStream` is given.
  std::string path;
  // A stream already open on the file's text, read instead of `path`.
  FILE* pStream = nullptr;
  // For an rc file: a model, a record holding a function list. The rc file
  // is read as the tool reads it, into a record holding that function list,
  // and every value it sets that the model does not allow is warned about
  // at the line that sets it last.
  const RcInfo* pModel = nullptr;
  // The record the file is read into; null: a fresh record of the check's
  // own, so g_RcInfo stays untouched. A function list read into a record in
  // the initial state makes that record a model for later requests.
  RcInfo* pInto = nullptr;
};

struct FileCheckResult {
  bool bRead = false;                   // false: the file could not be opened or read
  std::string failure;                  // why, when not read
  std::vector<Diagnostic> diagnostics;  // in line order, notes included
};

// Checks the file `request` names. Never writes a file.
FileCheckResult CheckFile(const CheckRequest& request);
