#include "kvfiletool/side_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <utility>

#include "diag/trace.h"
#include "fixed/limits.h"
#include "kvfiletool/side_names.h"
#include "os/folder_names.h"

namespace {

// Clears the way for a new backup: a file or link left by an interrupted
// run goes; a folder stays and makes the caller fail.
bool RemoveNonDirectory(int nDirFd, const char* pszName) {
  struct stat st {};
  if (::fstatat(nDirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  return ::unlinkat(nDirFd, pszName, 0) == 0 || errno == ENOENT;
}

// Whether `pszBackup` is a link to the very file `read` describes: a
// symbolic link at the rc name, or a name swapped since the read, links
// something else.
bool IsTheFileRead(int nDirFd, const char* pszBackup, const struct stat& read) {
  struct stat st {};
  return ::fstatat(nDirFd, pszBackup, &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_dev == read.st_dev &&
         st.st_ino == read.st_ino;
}

// Copies the bytes of `nReadFd`, from its start, to a new file `pszBackup`
// (mode 0600), synced; returns its descriptor, invalid on failure (nothing
// left then). Used where the name cannot be linked as the file read, e.g.
// another user's file under fs.protected_hardlinks.
UniqueFd CopyToNewFile(int nReadFd, int nDirFd, const char* pszBackup) {
  UniqueFd target(::openat(nDirFd, pszBackup,
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                           S_IRUSR | S_IWUSR));
  if (!target.Valid()) return target;
  bool bCopied = true;
  std::array<char, 8192> aBuf{};
  off_t nOffset = 0;
  while (bCopied) {
    const ssize_t nRead = ::pread(nReadFd, aBuf.data(), aBuf.size(), nOffset);
    if (nRead < 0 && errno == EINTR) continue;
    if (nRead <= 0) {
      bCopied = nRead == 0;
      break;
    }
    nOffset += nRead;
    // A file that grew past what a settings file may be is not copied on.
    bCopied = static_cast<size_t>(nOffset) <= kMaxSettingsFileBytes &&
              WriteAll(target.Get(), std::string_view(aBuf.data(), static_cast<size_t>(nRead)));
  }
  if (bCopied && ::fsync(target.Get()) == 0) return target;
  target = UniqueFd();
  ::unlinkat(nDirFd, pszBackup, 0);
  return target;
}

// A hard link where the file system allows one and it links the file read;
// a copy of what was read otherwise. Leaves errno at EEXIST when something
// already stands at `pszBackup`.
bool LinkOrCopy(int nDirFd, const char* pszName, const char* pszBackup, int nReadFd,
                const struct stat& read, UniqueFd* pCopy) {
  if (::linkat(nDirFd, pszName, nDirFd, pszBackup, 0) == 0) {
    if (IsTheFileRead(nDirFd, pszBackup, read)) return true;
    if (::unlinkat(nDirFd, pszBackup, 0) != 0) return false;
  } else if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP) {
    return false;
  }
  UniqueFd copy = CopyToNewFile(nReadFd, nDirFd, pszBackup);
  if (!copy.Valid()) return false;
  if (pCopy != nullptr) *pCopy = std::move(copy);
  return true;
}

}  // namespace

void RemoveStaleFiles(int nDirFd, std::string_view rcName) {
  ForEachFolderName(nDirFd, [nDirFd, rcName](const char* pszName) {
    if (!IsSideNameOf(pszName, rcName)) return;
    struct stat st {};
    if (::fstatat(nDirFd, pszName, &st, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(st.st_mode)) return;
    if (::unlinkat(nDirFd, pszName, 0) != 0) {
      DebugPrint("RemoveStaleFiles: unlink(%s) errno(%d)\n", pszName, errno);
    }
  });
}

bool MakeBackup(int nDirFd, const char* pszName, const char* pszBackup, int nReadFd,
                const struct stat& read, UniqueFd* pCopy) {
  if (LinkOrCopy(nDirFd, pszName, pszBackup, nReadFd, read, pCopy)) return true;
  // A file or link left at the backup name by an interrupted run goes, and
  // the backup is tried once more; a folder there stays and fails it.
  return errno == EEXIST && RemoveNonDirectory(nDirFd, pszBackup) &&
         LinkOrCopy(nDirFd, pszName, pszBackup, nReadFd, read, pCopy);
}
