// The copy of the rc file that stands beside it while a new one is written,
// and the clean-up of what interrupted runs left beside it. Both work in the
// folder a descriptor holds, by name.
#pragma once

#include <sys/stat.h>

#include <string_view>

// Makes `pszBackup` in the folder `nDirFd` hold exactly the rc file that was
// read through `nReadFd` (status `read`), without moving or changing
// `pszName`: a hard link to `pszName` where that name is still the file read,
// otherwise a copy of the bytes of `nReadFd`. The name is never opened
// again: by now it may be a link to, or a swapped folder's, other file. A
// copy is created 0600, the runner's, and stays so: it carries no set-ID
// bit and nobody else reads it. Whatever stands at `pszBackup` and is not a
// folder is replaced, never followed. False when no backup could be made
// (nothing is left at `pszBackup` then, unless it was a folder).
bool MakeBackup(int nDirFd, const char* pszName, const char* pszBackup, int nReadFd,
                const struct stat& read);

// Removes the regular files that interrupted runs on the rc file named
// `rcName` leave in the folder `nDirFd`: its backup and its temporary files
// (side_names.h). Anything else, and anything that is not a regular file,
// stays. Only safe while the folder's lock is held.
void RemoveStaleFiles(int nDirFd, std::string_view rcName);
