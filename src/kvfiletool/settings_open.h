// The one way every reader of a settings file or a marker opens its input:
// what may be opened, and how, so that nothing else is.
#pragma once

#include <sys/stat.h>

#include "fixed/limits.h"
#include "os/handles.h"

// Why OpenRegularFileForReading gave no stream.
struct OpenFault {
  enum class Kind {
    kNone,
    kSystem,      // the system refused: see nErrno
    kFolder,      // the path names a folder
    kNotRegular,  // a FIFO, device, socket or the like, or a file of one
                  // of the kernel's own file systems (procfs, sysfs,
                  // tracefs, cgroup, nsfs, ...), whose reading may act
    kTooLarge,    // larger than kMaxSettingsFileBytes
  };
  Kind kind = Kind::kNone;
  int nErrno = 0;  // kSystem only
};

// Opens `pszPath` for reading when it names a regular file (symbolic links
// followed) of at most kMaxSettingsFileBytes. Null when it cannot be opened
// or is a directory, FIFO, device, a file of one of the kernel's own file
// systems (by the type of the file system that holds it, whatever the path),
// or too large; then `*pFault` (may be null) says why.
//
// Nothing else is ever opened for reading: the path is first resolved to a
// handle that opens nothing (O_PATH), its type, file system and size are
// checked on that handle, and only then is the same inode opened for reading,
// through /proc/self/fd. Opening a device can act on it (a tape rewinds, a
// watchdog starts) and reading some files of the kernel's consumes what
// they hold. Where /proc is missing the file is refused: the name is never
// opened a second time, as it may by then name another file.
UniqueFile OpenRegularFileForReading(const char* pszPath, OpenFault* pFault = nullptr);

// The same for `pszName` in the folder `nDirFd` (AT_FDCWD: the working
// folder; an O_PATH handle of a folder works too). `*pStat` (may be null)
// receives the status of the file opened, a symbolic link's target rather
// than the link.
UniqueFile OpenRegularFileAt(int nDirFd, const char* pszName, OpenFault* pFault,
                             struct stat* pStat);
