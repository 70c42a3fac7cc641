// Carries the option/value pairs of the command line into the settings
// record, each checked against what the model's function list allows.
#pragma once

#include <span>

#include "kvfiletool/rc_info.h"
#include "tool/command_line.h"

// Applies `pairs` in order (ReadCommandLine has left out the "-rcfile"
// pairs that name the rc file). Stops at the first failing pair and reports
// it with the option and value joined by a blank: 2 for an unknown option
// or token, 11 for an item the model does not offer, 12 for a number
// outside its range. Returns 0 or that code.
int ApplyPairs(std::span<const OptionPair> pairs, RcInfo* pRcInfo);

// Part of the module interface; the tool does not call it.
// ApplyPairs of the pairs at argv[1], argv[2], ... (PairsToApply). `argc`
// must be odd and at least 3.
int ApplyCommandParameters(int argc, const char* const* argv, RcInfo* pRcInfo);
