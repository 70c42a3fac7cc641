// The marker file: a file at a fixed name that holds the path of the rc file
// of the latest run, for the driver's other programs to pick up.
#pragma once

#include <string_view>

// Replaces the file at `pszPath` with one whose whole content is `content`
// (no newline), mode 0777. Whatever stood at the name before is unlinked, not
// followed, and a file that is not a regular file with a single link at open
// time is refused. Returns 0, or 1 (reported, naming `pszPath`) when the file
// cannot be created, checked, written or closed.
int WriteMarkerFile(const char* pszPath, std::string_view content);
