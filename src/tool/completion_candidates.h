// What bash completion offers after an option, from the model's own files.
#pragma once

#include <cstdio>

#include "kvfiletool/rc_info.h"

// Writes, one per line, the tokens of the row of `pszOption` that the model
// offers, or for a numeric row its lower bound, current value and upper
// bound. Nothing for an option that names no row. Only writes;
// FinishOutput tells whether it arrived.
void PrintCompletions(FILE* pStream, const RcInfo* pRcInfo, const char* pszOption);
