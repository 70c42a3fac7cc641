// The marker file: a file at a fixed name that holds the path of the rc file
// of the latest run, for the driver's print filter to pick up.
#pragma once

#include <string_view>

// Replaces the file at `pszPath` with one whose whole content is `content`
// (no newline), mode 0777: a new file is written beside it, synced and
// renamed over the name, so a reader, and a power loss, finds the old
// content or the whole new one, and a link at the name is replaced, never
// followed. The folder is not synced: a power loss soon after may bring
// the old marker back (or none, where none stood). First the temporary
// files that crashed runs of this user left beside it are removed. Where
// the name belongs to another user in a sticky folder, that file is
// rewritten in place instead (locked; a regular file with a single link
// only; synced, but not atomic). Returns 0, or 1 (reported, naming
// `pszPath`) when neither works; the old marker then stays as it was.
int WriteMarkerFile(const char* pszPath, std::string_view content);
