// What bash completion offers, from the model's own files: after an option
// (--complete OPTION), or at any word of a line (--complete-line).
#pragma once

#include <cstdio>
#include <string_view>

#include "kvfiletool/rc_info.h"
#include "tool/command_line.h"

// The line that asks the completion for file names, among the words
// PrintLineCompletion writes; no token or option looks like it.
inline constexpr std::string_view kFilesWanted = "@files";

// Writes, one per line, the tokens of the row of `pszOption` that the model
// offers, or for a numeric row its lower bound, current value and upper
// bound. Nothing for an option that names no row. Only writes;
// FinishOutput tells whether it arrived.
void PrintCompletions(FILE* pStream, const RcInfo* pRcInfo, const char* pszOption);

// Reads the function list `pszFuncPath` and the rc file `pszRcPath` into
// `pRcInfo` as a run does, but prints nothing: false when either cannot be
// read or the rc file is refused.
bool ReadModelQuietly(const char* pszFuncPath, const char* pszRcPath, RcInfo* pRcInfo);

// Writes `completion` one word per line: its words, every option of the
// table, kFilesWanted for file names, and for a value what the model allows
// (PrintCompletions) where `bModelRead`, otherwise every token of the
// option's row and nothing for a number.
void PrintLineCompletion(FILE* pStream, const Completion& completion, const RcInfo* pRcInfo,
                         bool bModelRead);
