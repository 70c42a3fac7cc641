// "--show": what an rc file sets and what the model allows, for admins (one
// line per option) and for scripts (one JSON document).
#pragma once

#include <array>
#include <cstdio>
#include <string>
#include <string_view>

#include "kvfiletool/rc_info.h"

// What the rc file's own lines said about one row, as its reader saw them.
struct RowOrigin {
  bool bInFile = false;     // a key line named the row; the last one counts
  std::string fileValue;    // that line's value, blanks removed
  bool bNotAToken = false;  // list row: that value is not a token of the row
  bool bCut = false;        // numeric row: that value did not fit 16 bits
};
using RowOrigins = std::array<RowOrigin, kParamCount>;

struct ShowContext {
  std::string_view model;
  std::string_view funcPath;
  std::string_view rcPath;
};

// Writes the settings `pRcInfo` holds after reading, with the items and
// ranges the model allows and a note wherever the value is not the file's
// own or is not allowed. Only writes; FinishOutput tells whether it arrived.
void PrintShow(FILE* pStream, const RcInfo* pRcInfo, const RowOrigins& origins,
              const ShowContext& context, bool bJson);
