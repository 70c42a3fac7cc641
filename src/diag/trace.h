// The trace function that every trace point calls. It prints nothing; the
// trace points document what the program decided and cost one call each.
#pragma once

// Returns 0. The format is checked like printf's.
int DebugPrint(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));
