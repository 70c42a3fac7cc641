#include "tool/marker_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/atomic_file.h"
#include "kvfiletool/path_parts.h"
#include "os/handles.h"
#include "tool/lock_wait.h"

namespace {

// Every user's runs rewrite the marker, and the driver's filter reads it.
constexpr mode_t kMarkerMode = 0777;
// How long an in-place rewrite waits for another one to finish.
constexpr int kInPlaceWaitMs = 10'000;

enum class ReplaceResult { kDone, kNotOwner, kFailed };

// Writes a new file beside the marker and renames it over the name.
ReplaceResult ReplaceByRename(int nDirFd, const std::string& name, std::string_view content) {
  std::string tempName;
  // Created exclusively: nothing planted in the world-writable folder is
  // ever followed or reused.
  UniqueFd file = CreateTempFileAt(nDirFd, name, &tempName);
  if (!file.Valid()) return ReplaceResult::kFailed;
  // The marker is a hint for the filter, not settings: it is not synced and
  // may be lost with a power cut.
  bool bWritten = WriteAll(file.Get(), content);
  if (::fchmod(file.Get(), kMarkerMode) != 0) {
    DebugPrint("WriteMarkerFile: fchmod(%s) errno(%d)\n", tempName.c_str(), errno);
  }
  bWritten = file.Close() == 0 && bWritten;
  if (bWritten && ::renameat(nDirFd, tempName.c_str(), nDirFd, name.c_str()) == 0) {
    return ReplaceResult::kDone;
  }
  const int nError = errno;
  ::unlinkat(nDirFd, tempName.c_str(), 0);
  // A sticky folder lets only the owner replace a name.
  if (bWritten && (nError == EPERM || nError == EACCES)) return ReplaceResult::kNotOwner;
  return ReplaceResult::kFailed;
}

// Rewrites another user's marker through the existing file. It is opened
// without O_CREAT, which fs.protected_regular allows for others' files.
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
                        ::ftruncate(file.Get(), static_cast<off_t>(content.size())) == 0;
  return file.Close() == 0 && bWritten;
}

}  // namespace

int WriteMarkerFile(const char* pszPath, std::string_view content) {
  const std::string_view path(pszPath);
  const UniqueFd folder = OpenFolder(DirectoryOf(path));
  const std::string name(BaseNameOf(path));
  if (folder.Valid()) {
    const ReplaceResult result = ReplaceByRename(folder.Get(), name, content);
    if (result == ReplaceResult::kDone) return 0;
    if (result == ReplaceResult::kNotOwner && RewriteInPlace(folder.Get(), name, content)) return 0;
  }
  return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
}
