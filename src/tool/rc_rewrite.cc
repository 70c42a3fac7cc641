#include "tool/rc_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "diag/assert.h"
#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/atomic_file.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/settings_open.h"
#include "kvfiletool/side_files.h"
#include "kvfiletool/side_names.h"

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

  std::string content;
  AtomicFileWriter writer;
  const bool bRenamed = AppendRcContent(pRcInfo, &content) &&
                        writer.Begin(folder_.Get(), name_, AttributesReplacing(&read_)) &&
                        writer.Write(content) && writer.Commit();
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
