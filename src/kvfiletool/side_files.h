// The files beside an rc file while it is rewritten, other than the new
// file itself: the backup of what was read, and what interrupted runs
// left, both by the names of kvfiletool/side_names.h. Each works relative
// to the descriptor of the rc file's folder, by name, so that a folder on
// the path that is renamed or swapped for a link meanwhile cannot send it
// elsewhere; the rewrite (tool/rc_rewrite.h) decides when each is called.
#pragma once

#include <sys/stat.h>

#include <string_view>

#include "os/handles.h"

// Removes the regular files that interrupted runs on the rc file named
// `rcName` leave in the folder `nDirFd`: its backup and its temporary files.
// Anything else, and anything that is not a regular file, stays. Only safe
// while the folder's lock is held.
void RemoveStaleFiles(int nDirFd, std::string_view rcName);

// Makes `pszBackup` in the folder `nDirFd` hold exactly the rc file that was
// read through `nReadFd` (status `read`), without moving or changing
// `pszName`: a hard link to `pszName` where that name is still the file read,
// otherwise a copy of the bytes of `nReadFd`. The name is never opened
// again: by now it may be a link to, or a swapped folder's, other file. A
// copy is created 0600, the runner's, and stays so: it carries no set-ID
// bit and nobody else reads it; its descriptor goes to `*pCopy` (may be
// null). Whatever stands at `pszBackup` and is not a folder is replaced,
// never followed. False when no backup could be made (nothing is left at
// `pszBackup` then, unless it was a folder).
bool MakeBackup(int nDirFd, const char* pszName, const char* pszBackup, int nReadFd,
                const struct stat& read, UniqueFd* pCopy);
