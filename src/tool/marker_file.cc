#include "tool/marker_file.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/atomic_file.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/side_names.h"
#include "os/folder_names.h"
#include "os/handles.h"
#include "tool/lock_wait.h"

namespace {

// Every user's runs rewrite the marker, and the driver's filter reads it.
constexpr mode_t kMarkerMode = 0777;
// How long an in-place rewrite waits for another one to finish.
constexpr int kInPlaceWaitMs = 10'000;
// A new file is made once more when the rename finds its name gone:
// another run's clean-up may take it in the instant between its creation
// and its lock, or between its close and the rename.
constexpr int kReplaceTries = 2;

enum class ReplaceResult { kDone, kNotOwner, kFailed, kTempGone };

// Removes the temporary file `entry` beside the marker if a crashed run of
// this user left it: a regular file of ours that no running run holds
// locked (each locks its own from its creation to its rename).
void RemoveIfStale(int nDirFd, const char* pszEntry) {
  struct stat named {};
  if (::fstatat(nDirFd, pszEntry, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(named.st_mode) ||
      named.st_uid != ::geteuid()) {
    return;
  }
  const UniqueFd file(
      ::openat(nDirFd, pszEntry, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  struct stat opened {};
  if (!file.Valid() || ::fstat(file.Get(), &opened) != 0 || opened.st_dev != named.st_dev ||
      opened.st_ino != named.st_ino || ::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
    return;
  }
  if (::unlinkat(nDirFd, pszEntry, 0) != 0) {
    DebugPrint("WriteMarkerFile: unlink(%s) errno(%d)\n", pszEntry, errno);
  }
}

// Clears what runs that crashed while writing the marker left beside it.
// Other users' files stay: the sticky folder would refuse, and they are
// theirs to clear.
void RemoveStaleTempFiles(int nDirFd, const std::string& name) {
  ForEachFolderName(nDirFd, [nDirFd, &name](const char* pszName) {
    if (IsTempNameOf(pszName, name)) RemoveIfStale(nDirFd, pszName);
  });
}

// Writes a new file beside the marker and renames it over the name.
ReplaceResult ReplaceByRename(int nDirFd, const std::string& name, std::string_view content) {
  std::string tempName;
  // Created exclusively: nothing planted in the world-writable folder is
  // ever followed or reused.
  UniqueFd file = CreateTempFileAt(nDirFd, name, &tempName);
  if (!file.Valid()) return ReplaceResult::kFailed;
  // Locked at once, so that another run's clean-up leaves it alone; the
  // lock goes with the descriptor.
  if (::flock(file.Get(), LOCK_EX | LOCK_NB) != 0) {
    DebugPrint("WriteMarkerFile: flock(%s) errno(%d)\n", tempName.c_str(), errno);
  }
  // Synced before its rename, so that a power loss leaves the old marker
  // or the whole new one, never an empty or half-written file. The folder
  // is not synced: a power loss may still bring the old marker back.
  bool bWritten = WriteAll(file.Get(), content);
  if (::fchmod(file.Get(), kMarkerMode) != 0) {
    DebugPrint("WriteMarkerFile: fchmod(%s) errno(%d)\n", tempName.c_str(), errno);
  }
  bWritten = bWritten && ::fsync(file.Get()) == 0;
  bWritten = file.Close() == 0 && bWritten;
  if (bWritten && ::renameat(nDirFd, tempName.c_str(), nDirFd, name.c_str()) == 0) {
    return ReplaceResult::kDone;
  }
  const int nError = errno;
  ::unlinkat(nDirFd, tempName.c_str(), 0);
  if (bWritten && nError == ENOENT) return ReplaceResult::kTempGone;
  // A sticky folder lets only the owner replace a name.
  if (bWritten && (nError == EPERM || nError == EACCES)) return ReplaceResult::kNotOwner;
  return ReplaceResult::kFailed;
}

// Rewrites another user's marker through the existing file. It is opened
// without O_CREAT, which fs.protected_regular allows for others' files.
// Not atomic: a reader, or a power loss before the sync, may find the new
// path over the start of the old one, or the old one cut short.
bool RewriteInPlace(int nDirFd, const std::string& name, std::string_view content) {
  UniqueFd file(
      ::openat(nDirFd, name.c_str(), O_RDWR | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  if (!file.Valid()) return false;
  if (LockWithin(file.Get(), kInPlaceWaitMs) == LockState::kBusy) return false;
  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return false;
  }
  const bool bWritten = WriteAll(file.Get(), content) &&
                        ::ftruncate(file.Get(), static_cast<off_t>(content.size())) == 0 &&
                        ::fsync(file.Get()) == 0;
  return file.Close() == 0 && bWritten;
}

}  // namespace

int WriteMarkerFile(const char* pszPath, std::string_view content) {
  const std::string_view path(pszPath);
  const UniqueFd folder = OpenFolder(DirectoryOf(path));
  const std::string name(BaseNameOf(path));
  if (folder.Valid()) {
    RemoveStaleTempFiles(folder.Get(), name);
    ReplaceResult result = ReplaceResult::kTempGone;
    for (int i = 0; i < kReplaceTries && result == ReplaceResult::kTempGone; ++i) {
      result = ReplaceByRename(folder.Get(), name, content);
    }
    if (result == ReplaceResult::kDone) return 0;
    if (result == ReplaceResult::kNotOwner && RewriteInPlace(folder.Get(), name, content)) return 0;
  }
  return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
}
