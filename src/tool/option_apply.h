// Carries the option/value pairs of the command line into the settings
// record, each checked against what the model's function list allows.
#pragma once

#include "kvfiletool/rc_info.h"

// The option whose value names the rc file to edit in place of the model's
// own. It is no row of the parameter table: the driver takes its path, and
// the usage listing and the generated completion name it after the rows.
inline constexpr char kRcFileOption[] = "-rcfile";

// Applies the pairs at argv[1], argv[2], ... in order. `argc` must be odd and
// at least 3. A "-rcfile" pair is skipped (its path is the driver's business),
// but the pair right after a skipped one is always taken as a setting. Stops
// at the first failing pair and reports it with the option and value joined
// by a blank: 2 for an unknown option or token, 11 for an item the model does
// not offer, 12 for a number outside its range. Returns 0 or that code.
int ApplyCommandParameters(int argc, const char* const* argv, RcInfo* pRcInfo);
