// One finding of the checker about one line of a settings file, and the two
// ways of printing a list of them.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "diag/text_escape.h"

enum class Severity {
  kError,    // the tool refuses the file
  kWarning,  // a line meant to take effect did not, fully or partly
  kNote,     // what a line did, or a line skipped by design (--verbose)
};

struct Diagnostic {
  std::string file;
  int nLine = 0;  // physical line, from 1; 0 for the file as a whole
  Severity severity = Severity::kWarning;
  std::string key;  // the key the line names as written, or empty
  std::string message;
};

const char* SeverityName(Severity severity);

// "FILE:LINE: severity: message\n", or "FILE: severity: message\n" for line 0.
// Only writes; FinishOutput tells whether it arrived.
void PrintDiagnostic(FILE* pOut, const Diagnostic& diagnostic);

// One JSON array of {"file","line","severity","key","message"} records,
// followed by a newline. Only writes; FinishOutput tells whether it arrived.
void PrintJson(FILE* pOut, std::span<const Diagnostic> diagnostics);
