// Reading an rc file while noting, row by row, what its own lines said.
#pragma once

#include "kvfiletool/rc_info.h"
#include "tool/show_settings.h"

// ReadRcFile, with the same result and messages, that also fills `pOrigins`.
int ReadRcFileWithOrigins(const char* pszPath, RcInfo* pRcInfo, RowOrigins* pOrigins);
