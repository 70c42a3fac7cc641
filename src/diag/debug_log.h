// File logger for debugging sessions; nothing in the tool's own run calls it.
#pragma once

#include <cstdarg>
#include <cstdio>

#include "os/handles.h"

// Appends the formatted message to the fixed debug log, opened on the first
// call and kept open until the process ends, and flushes it. Returns the
// number of characters written. If the log cannot be opened or written, prints
// a line naming the log path on stdout and ends the process with status 1.
int DebugLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// DebugLog's work on a log at any path: DebugLog keeps one of these on the
// fixed path, tests use a scratch path.
class DebugLogFile {
 public:
  explicit DebugLogFile(const char* pszPath) : pszPath_(pszPath) {}

  // As DebugLog, on this log: opened on the first call, kept open until
  // this object goes.
  int Append(const char* pszFormat, ...) __attribute__((format(printf, 2, 3)));
  int AppendV(const char* pszFormat, va_list args) __attribute__((format(printf, 2, 0)));

 private:
  const char* pszPath_;
  UniqueFile pFile_;
};
