#include "tool/rc_backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>

#include "diag/trace.h"
#include "kvfiletool/file_handle.h"
#include "kvfiletool/side_names.h"

namespace {

// Clears the way for a new backup: a file or link left by an interrupted
// run goes; a folder stays and makes the caller fail.
bool RemoveNonDirectory(int nDirFd, const char* pszName) {
  struct stat st {};
  if (::fstatat(nDirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  return ::unlinkat(nDirFd, pszName, 0) == 0 || errno == ENOENT;
}

// Copies the content and permission bits of `pszName` to a new file
// `pszBackup`. Used where a hard link is refused, e.g. for another user's
// file under fs.protected_hardlinks.
bool CopyToNewFile(int nDirFd, const char* pszName, const char* pszBackup) {
  const UniqueFd source(
      ::openat(nDirFd, pszName, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!source.Valid() || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  UniqueFd target(::openat(nDirFd, pszBackup,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                           S_IRUSR | S_IWUSR));
  if (!target.Valid()) return false;
  // Best effort, as for the rc file itself: the backup is short-lived.
  static_cast<void>(::fchmod(target.Get(), st.st_mode & 07777));
  bool bCopied = true;
  char buf[8192];
  while (bCopied) {
    const ssize_t nRead = ::read(source.Get(), buf, sizeof buf);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) {
      bCopied = nRead == 0;
      break;
    }
    bCopied = WriteAll(target.Get(), std::string_view(buf, static_cast<size_t>(nRead)));
  }
  bCopied = target.Close() == 0 && bCopied;
  if (!bCopied) ::unlinkat(nDirFd, pszBackup, 0);
  return bCopied;
}

// A hard link where the file system allows one; a copy where it refuses the
// link for this file (EPERM, EMLINK, EOPNOTSUPP). Leaves errno at EEXIST
// when something already stands at `pszBackup`.
bool LinkOrCopy(int nDirFd, const char* pszName, const char* pszBackup) {
  if (::linkat(nDirFd, pszName, nDirFd, pszBackup, 0) == 0) return true;
  if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP) return false;
  return CopyToNewFile(nDirFd, pszName, pszBackup);
}

struct DirCloser {
  void operator()(DIR* pDir) const noexcept { ::closedir(pDir); }
};

}  // namespace

bool MakeBackup(int nDirFd, const char* pszName, const char* pszBackup) {
  if (LinkOrCopy(nDirFd, pszName, pszBackup)) return true;
  // A file or link left at the backup name by an interrupted run goes, and
  // the backup is tried once more; a folder there stays and fails it.
  return errno == EEXIST && RemoveNonDirectory(nDirFd, pszBackup) &&
         LinkOrCopy(nDirFd, pszName, pszBackup);
}

void RemoveStaleFiles(int nDirFd, std::string_view rcName) {
  // A descriptor of its own, so that reading the folder does not move the
  // offset of the locked one.
  const int nListFd = ::openat(nDirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nListFd < 0) return;
  const std::unique_ptr<DIR, DirCloser> pDir(::fdopendir(nListFd));
  if (!pDir) {
    ::close(nListFd);
    return;
  }
  // readdir_r is deprecated; this stream is read by one caller only.
  // cppcheck-suppress readdirCalled
  while (const dirent* pEntry = ::readdir(pDir.get())) {
    if (!IsSideNameOf(pEntry->d_name, rcName)) continue;
    struct stat st {};
    if (::fstatat(nDirFd, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (::unlinkat(nDirFd, pEntry->d_name, 0) != 0) {
      DebugPrint("RemoveStaleFiles: unlink(%s) errno(%d)\n", pEntry->d_name, errno);
    }
  }
}
