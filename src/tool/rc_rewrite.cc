#include "tool/rc_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/side_names.h"
#include "tool/rc_backup.h"

RcRewrite::RcRewrite(std::string rcPath)
    : path_(std::move(rcPath)), name_(BaseNameOf(path_)) {}

int RcRewrite::Lock(int nWaitMs) {
  lockState_ = lock_.Acquire(path_, nWaitMs);
  if (lockState_ == LockState::kBusy || lockState_ == LockState::kCannotOpen) {
    return ReportError(ERR_CANNOT_OPEN_FILE, path_.c_str());
  }
  return 0;
}

int RcRewrite::Read(RcInfo* pRcInfo) {
  const int nRet = ReadRcFileAt(lock_.Fd(), name_.c_str(), path_.c_str(), pRcInfo, &read_);
  // Only once the rc file is known to stand: "<rc>.old" could otherwise be
  // the only copy left by a tool that kept its backup by renaming.
  if (nRet == 0 && lockState_ == LockState::kLocked) RemoveStaleFiles(lock_.Fd(), name_);
  return nRet;
}

int RcRewrite::Replace(const RcInfo* pRcInfo) {
  const std::string backupName = BackupNameOf(name_);
  if (!MakeBackup(lock_.Fd(), name_.c_str(), backupName.c_str())) {
    return ReportError(ERR_CANNOT_OPEN_FILE, BackupNameOf(path_).c_str());
  }
  const int nRet = WriteRcFileAt(lock_.Fd(), name_.c_str(), path_.c_str(), pRcInfo, &read_);
  // A backup that will not go only wastes space; the next run that holds
  // the folder's lock removes it.
  if (::unlinkat(lock_.Fd(), backupName.c_str(), 0) != 0) {
    DebugPrint("RcRewrite: cannot delete %s errno(%d)\n", backupName.c_str(), errno);
  }
  return nRet;
}
