// The option section of the manual page, written from the parameter table so
// that the page lists exactly the options and tokens the tool accepts.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "kvfiletool/rc_info.h"

// `text` made safe as literal roff text: backslashes print as themselves,
// hyphens as the ASCII minus that can be copied into a shell, and a leading
// "." or "'" no longer starts a request.
std::string RoffEscape(std::string_view text);

// Writes how numbers are read, once, then one tagged paragraph per row of
// `rcInfo`: the option, its key and its tokens with their display names, or
// the numeric range rule. Returns false when the stream reports a write
// error.
bool WriteManOptions(std::FILE* pFile, const RcInfo& rcInfo);
