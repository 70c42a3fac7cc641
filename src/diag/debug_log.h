// File logger for debugging sessions; nothing in the tool's own run calls it.
#pragma once

// Appends the formatted message to the fixed debug log, opened on the first
// call and kept open until the process ends, and flushes it. Returns the
// number of characters written. If the log cannot be opened or written, prints
// a line naming the log path on stdout and ends the process with status 1.
int DebugLog(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
