#include "tool/rc_rewrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <memory>
#include <utility>

#include "diag/assert.h"
#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/atomic_file.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/rc_file.h"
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

// Whether `pszBackup` is a link to the very file `read` describes: a
// symbolic link at the rc name, or a name swapped since the read, links
// something else.
bool IsTheFileRead(int nDirFd, const char* pszBackup, const struct stat& read) {
  struct stat st {};
  return ::fstatat(nDirFd, pszBackup, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
         st.st_dev == read.st_dev && st.st_ino == read.st_ino;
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

struct DirCloser {
  void operator()(DIR* pDir) const noexcept { ::closedir(pDir); }
};

}  // namespace

RcRewrite::RcRewrite(std::string rcPath, const PrintInstead* pPrintInstead)
    : path_(std::move(rcPath)), name_(BaseNameOf(path_)) {
  if (pPrintInstead != nullptr) {
    printInstead_ = *pPrintInstead;
    bDryRun_ = true;
  }
}

int RcRewrite::Lock(int nWaitMs) {
  KV_ASSERT(done_ == Step::kNone);
  if (!bDryRun_) {
    folder_ = OpenFolder(DirectoryOf(path_));
    if (!folder_.Valid()) return ReportError(ERR_CANNOT_OPEN_FILE, path_.c_str());
    lockState_ = LockWithin(folder_.Get(), nWaitMs);
    if (lockState_ == LockState::kBusy) return ReportError(ERR_CANNOT_OPEN_FILE, path_.c_str());
  }
  done_ = Step::kLocked;
  return 0;
}

int RcRewrite::Read(RcInfo* pRcInfo) {
  KV_ASSERT(done_ == Step::kLocked);
  readFile_ = bDryRun_ ? OpenRegularFileAt(AT_FDCWD, path_.c_str(), nullptr, &read_)
                       : OpenRegularFileAt(folder_.Get(), name_.c_str(), nullptr, &read_);
  const int nRet = ReadRcFrom(readFile_.get(), path_.c_str(), pRcInfo);
  if (nRet != 0) return nRet;
  done_ = Step::kRead;
  // Only once the rc file is known to stand: "<rc>.old" could otherwise be
  // the only copy left by a tool that kept its backup by renaming.
  if (lockState_ == LockState::kLocked) RemoveStaleFiles(folder_.Get(), name_);
  return 0;
}

int RcRewrite::Replace(const RcInfo* pRcInfo) {
  KV_ASSERT(done_ == Step::kRead);
  done_ = Step::kReplaced;
  if (bDryRun_) return Print(pRcInfo);

  const std::string backupName = BackupNameOf(name_);
  UniqueFd copy;
  const bool bBackedUp = MakeBackup(folder_.Get(), name_.c_str(), backupName.c_str(),
                                    ::fileno(readFile_.get()), read_, &copy);
  readFile_.reset();
  if (!bBackedUp) return ReportError(ERR_CANNOT_OPEN_FILE, BackupNameOf(path_).c_str());

  AtomicFileWriter writer;
  const bool bRenamed = writer.Begin(folder_.Get(), name_, AttributesReplacing(&read_)) &&
                        WriteRcContent(writer.Stream(), pRcInfo) == 0 && writer.Commit();
  if (bRenamed && !SyncFolder(folder_.Get())) return UndoRename(backupName, copy.Get());
  // A backup that will not go only wastes space; the next run that holds
  // the folder's lock removes it.
  if (::unlinkat(folder_.Get(), backupName.c_str(), 0) != 0) {
    DebugPrint("RcRewrite: cannot delete %s errno(%d)\n", backupName.c_str(), errno);
  }
  return bRenamed ? 0 : ReportError(ERR_CANNOT_OPEN_FILE, path_.c_str());
}

int RcRewrite::Print(const RcInfo* pRcInfo) const {
  // A record the writer refuses would fail the rewrite as a write failure.
  if (WriteRcContent(printInstead_.pFile, pRcInfo) != 0) {
    return ReportError(ERR_CANNOT_OPEN_FILE, printInstead_.pszName);
  }
  return 0;
}

int RcRewrite::UndoRename(const std::string& backupName, int nCopyFd) const {
  // The new file stands, but its rename may not survive a power loss, and
  // the run reports a failure: the old file goes back, so that a failure
  // leaves the rc file as it was. A copy is the runner's, 0600: it first
  // gets what the new file got, so that the print filter can read it.
  if (nCopyFd >= 0) ApplyAttributes(nCopyFd, AttributesReplacing(&read_));
  if (::renameat(folder_.Get(), backupName.c_str(), folder_.Get(), name_.c_str()) == 0) {
    static_cast<void>(SyncFolder(folder_.Get()));
  } else {
    DebugPrint("RcRewrite: cannot rename %s back errno(%d)\n", backupName.c_str(), errno);
  }
  return ReportError(ERR_CANNOT_OPEN_FILE, path_.c_str());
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

bool MakeBackup(int nDirFd, const char* pszName, const char* pszBackup, int nReadFd,
                const struct stat& read, UniqueFd* pCopy) {
  if (LinkOrCopy(nDirFd, pszName, pszBackup, nReadFd, read, pCopy)) return true;
  // A file or link left at the backup name by an interrupted run goes, and
  // the backup is tried once more; a folder there stays and fails it.
  return errno == EEXIST && RemoveNonDirectory(nDirFd, pszBackup) &&
         LinkOrCopy(nDirFd, pszName, pszBackup, nReadFd, read, pCopy);
}
