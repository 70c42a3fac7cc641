#include "tool/rc_rewrite.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "diag/assert.h"
#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/side_names.h"
#include "tool/rc_backup.h"

RcRewrite::RcRewrite(std::string rcPath)
    : path_(std::move(rcPath)), name_(BaseNameOf(path_)) {}

int RcRewrite::Lock(int nWaitMs) {
  KV_ASSERT(done_ == Step::kNone);
  lockState_ = lock_.Acquire(path_, nWaitMs);
  if (lockState_ == LockState::kBusy || lockState_ == LockState::kCannotOpen) {
    return ReportError(ERR_CANNOT_OPEN_FILE, path_.c_str());
  }
  done_ = Step::kLocked;
  return 0;
}

int RcRewrite::Read(RcInfo* pRcInfo) {
  KV_ASSERT(done_ == Step::kLocked);
  readFile_ = OpenRegularFileAt(lock_.Fd(), name_.c_str(), nullptr, &read_);
  const int nRet = ReadRcFrom(readFile_.get(), path_.c_str(), pRcInfo);
  if (nRet != 0) return nRet;
  done_ = Step::kRead;
  // Only once the rc file is known to stand: "<rc>.old" could otherwise be
  // the only copy left by a tool that kept its backup by renaming.
  if (lockState_ == LockState::kLocked) RemoveStaleFiles(lock_.Fd(), name_);
  return 0;
}

int RcRewrite::Replace(const RcInfo* pRcInfo) {
  KV_ASSERT(done_ == Step::kRead);
  done_ = Step::kReplaced;
  const std::string backupName = BackupNameOf(name_);
  const bool bBackedUp = MakeBackup(lock_.Fd(), name_.c_str(), backupName.c_str(),
                                    ::fileno(readFile_.get()), read_);
  readFile_.reset();
  if (!bBackedUp) return ReportError(ERR_CANNOT_OPEN_FILE, BackupNameOf(path_).c_str());
  const int nRet = WriteRcFileAt(lock_.Fd(), name_.c_str(), path_.c_str(), pRcInfo, &read_);
  // A backup that will not go only wastes space; the next run that holds
  // the folder's lock removes it.
  if (::unlinkat(lock_.Fd(), backupName.c_str(), 0) != 0) {
    DebugPrint("RcRewrite: cannot delete %s errno(%d)\n", backupName.c_str(), errno);
  }
  return nRet;
}
