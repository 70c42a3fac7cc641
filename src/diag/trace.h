// The trace function that every trace point calls. It prints nothing; the
// trace points document what the program decided and cost one call each.
#pragma once

// Returns 0. The format is checked like printf's.
int DebugPrint(const char* pszFormat, ...) __attribute__((format(printf, 1, 2)));

// Whether the trace prints anything: in no build. A trace point that needs
// work of its own to make its arguments (a copy of a text) does that work
// only where this is true; it is still compiled, so that its format stays
// checked.
inline constexpr bool kTracePrints = false;
