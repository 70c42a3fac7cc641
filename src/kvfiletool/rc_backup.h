// The copy of the rc file that stands beside it while a new one is written,
// and the clean-up of what interrupted runs left beside it.
#pragma once

#include <string_view>

// The backup of "<rc>" is "<rc>.old".
inline constexpr std::string_view kBackupSuffix = ".old";

// Makes `pszBackup` hold the current content of `pszPath` without moving or
// changing `pszPath`: a hard link, or a copy where the link is refused.
// Whatever stands at `pszBackup` and is not a folder is replaced, never
// followed. False when no backup could be made (nothing is left at
// `pszBackup` then, unless it was a folder).
bool MakeBackup(const char* pszPath, const char* pszBackup);

// Removes the regular files that interrupted runs on the rc file named
// `rcName` leave in the folder `nDirFd`: "<rcName>.old" and
// "<rcName>.tmp" followed by six letters or digits. Anything else, and
// anything that is not a regular file, stays. Only safe while the folder's
// lock is held.
void RemoveStaleFiles(int nDirFd, std::string_view rcName);
