// Reading an rc file while noting, row by row, what its own lines said.
#pragma once

#include <array>
#include <string>

#include "kvfiletool/rc_info.h"

// What the rc file's own lines said about one row, as its reader saw them.
struct RowOrigin {
  bool bInFile = false;     // a key line named the row; the last one counts
  std::string fileValue;    // that line's value, blanks removed
  bool bNotAToken = false;  // list row: that value is not a token of the row
  bool bCut = false;        // numeric row: that value did not fit 16 bits
};
using RowOrigins = std::array<RowOrigin, kParamCount>;

// ReadRcFile, with the same result and messages, that also fills `pOrigins`.
int ReadRcFileWithOrigins(const char* pszPath, RcInfo* pRcInfo, RowOrigins* pOrigins);
