/*
 * Defines the trace function every trace point calls; it prints nothing.
 */
#include "diag/trace.h"

int DebugPrint(const char* /*pszFormat*/, ...) { return 0; }
