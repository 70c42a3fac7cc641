// One finding of the checker about one line of a settings file, and the two
// ways of printing a list of them.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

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

// `text` fit for a message: a backslash, control bytes and bytes that are
// not valid UTF-8 are written as escapes ("\\", "\r", "\t", "\x01"), so a
// stray byte of the file is seen rather than acted on by the terminal.
std::string ShownText(std::string_view text);

// `text` as the inside of a JSON string: quote, backslash and control bytes
// escaped; a byte that is not part of valid UTF-8 written as \u00XX (the
// code point of the same number), so the output is always valid UTF-8.
std::string JsonEscaped(std::string_view text);

// "FILE:LINE: severity: message\n", or "FILE: severity: message\n" for line 0.
// False when the write failed.
bool PrintDiagnostic(FILE* pOut, const Diagnostic& diagnostic);

// One JSON array of {"file","line","severity","key","message"} records,
// followed by a newline. False when the write failed.
bool PrintJson(FILE* pOut, std::span<const Diagnostic> diagnostics);
