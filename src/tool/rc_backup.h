// The copy of the rc file that stands beside it while a new one is written,
// and the clean-up of what interrupted runs left beside it. Both work in the
// folder a descriptor holds, by name.
#pragma once

#include <string_view>

// Makes `pszBackup` in the folder `nDirFd` hold the current content of
// `pszName` there, without moving or changing `pszName`: a hard link, or a
// copy where the link is refused. Whatever stands at `pszBackup` and is not
// a folder is replaced, never followed. False when no backup could be made
// (nothing is left at `pszBackup` then, unless it was a folder).
bool MakeBackup(int nDirFd, const char* pszName, const char* pszBackup);

// Removes the regular files that interrupted runs on the rc file named
// `rcName` leave in the folder `nDirFd`: its backup and its temporary files
// (side_names.h). Anything else, and anything that is not a regular file,
// stays. Only safe while the folder's lock is held.
void RemoveStaleFiles(int nDirFd, std::string_view rcName);
