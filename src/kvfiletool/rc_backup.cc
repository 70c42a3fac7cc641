#include "kvfiletool/rc_backup.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>

#include "diag/trace.h"
#include "kvfiletool/atomic_file.h"
#include "kvfiletool/file_handle.h"

namespace {

// Clears the way for a new backup: a file or link left by an interrupted
// run goes; a folder stays and makes the caller fail.
bool RemoveNonDirectory(const char* pszPath) {
  struct stat st {};
  if (::lstat(pszPath, &st) != 0) return errno == ENOENT;
  if (S_ISDIR(st.st_mode)) return false;
  return ::unlink(pszPath) == 0 || errno == ENOENT;
}

// Copies the content and permission bits of `pszPath` to a new file
// `pszBackup`. Used where a hard link is refused, e.g. for another user's
// file under fs.protected_hardlinks.
bool CopyToNewFile(const char* pszPath, const char* pszBackup) {
  const UniqueFd source(::open(pszPath, O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK));
  struct stat st {};
  if (!source.Valid() || ::fstat(source.Get(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  UniqueFd target(
      ::open(pszBackup, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, S_IRUSR | S_IWUSR));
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
  if (!bCopied) ::unlink(pszBackup);
  return bCopied;
}

// A hard link where the file system allows one; a copy where it refuses the
// link for this file (EPERM, EMLINK, EOPNOTSUPP). Leaves errno at EEXIST
// when something already stands at `pszBackup`.
bool LinkOrCopy(const char* pszPath, const char* pszBackup) {
  if (::link(pszPath, pszBackup) == 0) return true;
  if (errno != EPERM && errno != EMLINK && errno != EOPNOTSUPP) return false;
  return CopyToNewFile(pszPath, pszBackup);
}

bool IsTempSuffix(std::string_view suffix) {
  if (suffix.size() != kTempRandomChars) return false;
  for (const char c : suffix) {
    const bool bAlnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!bAlnum) return false;
  }
  return true;
}

bool IsStaleName(std::string_view name, std::string_view rcName) {
  if (name.size() <= rcName.size() || name.substr(0, rcName.size()) != rcName) return false;
  const std::string_view rest = name.substr(rcName.size());
  if (rest == kBackupSuffix) return true;
  return rest.substr(0, kTempInfix.size()) == kTempInfix &&
         IsTempSuffix(rest.substr(kTempInfix.size()));
}

struct DirCloser {
  void operator()(DIR* pDir) const noexcept { ::closedir(pDir); }
};

}  // namespace

bool MakeBackup(const char* pszPath, const char* pszBackup) {
  if (LinkOrCopy(pszPath, pszBackup)) return true;
  // A file or link left at the backup name by an interrupted run goes, and
  // the backup is tried once more; a folder there stays and fails it.
  return errno == EEXIST && RemoveNonDirectory(pszBackup) && LinkOrCopy(pszPath, pszBackup);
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
    const std::string_view name(pEntry->d_name);
    if (!IsStaleName(name, rcName)) continue;
    struct stat st {};
    if (::fstatat(nDirFd, pEntry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (!S_ISREG(st.st_mode)) continue;
    if (::unlinkat(nDirFd, pEntry->d_name, 0) != 0) {
      DebugPrint("RemoveStaleFiles: unlink(%s) errno(%d)\n", pEntry->d_name, errno);
    }
  }
}
