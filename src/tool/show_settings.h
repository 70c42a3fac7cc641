// "--show": what an rc file sets and what the model allows, for admins (one
// line per option) and for scripts (one JSON document).
#pragma once

#include <cstdio>
#include <string_view>

#include "kvfiletool/rc_info.h"
#include "tool/rc_origins.h"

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
