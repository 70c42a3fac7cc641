// Test support: the settings record back in its start state, so that every
// test and every fuzz input begins where a run of the tool begins.
#pragma once

#include <string_view>

namespace kvtest {

// Puts g_RcInfo into the state it has at process start (ResetRecord). With a
// model name, also names the model and the printer after it, as a run
// started as kvinkjetopt_<model> does.
void ResetRcInfo(std::string_view model = {});

}  // namespace kvtest
