#include "tool/run_driver.h"

#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/folder_lock.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/rc_backup.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "tool/completion_candidates.h"
#include "tool/fixed_paths.h"
#include "tool/held_signals.h"
#include "tool/help_text.h"
#include "tool/marker_file.h"
#include "tool/option_apply.h"
#include "tool/rc_origins.h"
#include "tool/read_only_action.h"
#include "tool/show_settings.h"
#include "tool/usage_listing.h"

namespace {

// Length of the installed name's prefix "kvinkjetopt_"; the model follows it.
constexpr size_t kPrefixLength = 12;
// The rc path and its backup path ("<rc>.old") must both fit 1024 characters.
constexpr size_t kMaxRcPathLength = 1024 - kBackupSuffix.size();
// The marker's content, the rc path made absolute, has the same limit.
constexpr size_t kMaxMarkerPathLength = 1024;
// How long a rewriting run waits for the one before it in the same folder.
constexpr int kFolderLockWaitMs = 10'000;

// Cuts the model out of the invocation name and stores it as model and
// printer name. Only the last path component counts, so that the tool finds
// its model however it was started: by name, through "./" or a full path.
int TakeModelName(const char* pszInvocation, RcInfo* pRcInfo) {
  const std::string_view name = BaseNameOf(pszInvocation);
  if (name.size() < kPrefixLength) return ReportError(ERR_INVALID_OPTION, nullptr);
  const std::string_view model = name.substr(kPrefixLength);
  if (model.size() >= sizeof pRcInfo->szModel) return ReportError(ERR_INVALID_OPTION, nullptr);
  std::memcpy(pRcInfo->szModel, model.data(), model.size());
  pRcInfo->szModel[model.size()] = '\0';
  std::memcpy(pRcInfo->szPrinter, model.data(), model.size());
  pRcInfo->szPrinter[model.size()] = '\0';
  return 0;
}

// The rc path: the default, or the value of the last "-rcfile" found at an
// option position that still has a value after it.
std::string TakeRcPath(int argc, const char* const* argv, std::string defaultPath) {
  std::string rcPath = std::move(defaultPath);
  for (int i = 1; i < argc - 1; i += 2) {
    if (std::strcmp(argv[i], kRcFileOption) == 0) rcPath = argv[i + 1];
  }
  return rcPath;
}

// The rc path as the marker holds it: absolute, because the marker's reader
// runs in the spool folder, where a relative path names nothing. False when
// the working folder is unknown or the result is too long.
bool AbsoluteRcPath(const std::string& rcPath, std::string* pAbsolute) {
  if (!rcPath.empty() && rcPath.front() == '/') {
    *pAbsolute = rcPath;
    return true;
  }
  char szCwd[PATH_MAX];
  if (::getcwd(szCwd, sizeof szCwd) == nullptr) return false;
  *pAbsolute = szCwd;
  if (pAbsolute->back() != '/') pAbsolute->push_back('/');
  pAbsolute->append(rcPath);
  return pAbsolute->size() <= kMaxMarkerPathLength;
}

// Writes the new rc file while a backup of the old one stands beside it. The
// rc path names a complete file throughout: the backup is a link or a copy,
// and the new file is renamed over the old one. The backup goes afterwards,
// whatever the outcome. Returns 0 or the one reported code.
int ReplaceRcFile(const std::string& rcPath, RcInfo* pRcInfo) {
  const std::string backupPath = rcPath + std::string(kBackupSuffix);
  // A signal that arrives now waits until the backup is gone again.
  const HeldSignals held;
  if (!MakeBackup(rcPath.c_str(), backupPath.c_str())) {
    return ReportError(ERR_CANNOT_OPEN_FILE, backupPath.c_str());
  }
  const int nRet = WriteRcFile(rcPath.c_str(), pRcInfo);
  // A backup that will not go only wastes space; the next run that holds the
  // folder's lock removes it.
  if (::unlink(backupPath.c_str()) != 0) {
    DebugPrint("ReplaceRcFile: cannot delete %s errno(%d)\n", backupPath.c_str(), errno);
  }
  return nRet;
}

// A listing or report that could not be written to standard output fails
// the run like a file that cannot be written.
int ReportOutputFailure() { return ReportError(ERR_CANNOT_OPEN_FILE, "standard output"); }

bool IsInfoAction(const char* pszArg) {
  return std::strcmp(pszArg, "--help") == 0 || std::strcmp(pszArg, "--version") == 0;
}

int RunInfoAction(const char* pszArg) {
  const int nRet = std::strcmp(pszArg, "--help") == 0 ? PrintHelp(stdout) : PrintVersion(stdout);
  return nRet != 0 ? ReportOutputFailure() : 0;
}

// "--dry-run" followed by whole option/value pairs (none or more).
bool IsDryRun(int argc, const char* const* argv) {
  return argc >= 2 && argc % 2 == 0 && std::strcmp(argv[1], kDryRunWord) == 0;
}

// Reads, checks and applies exactly as a rewrite with the same pairs, then
// prints what it would write instead of writing: no lock, no marker, no
// backup, no file. `argc`/`argv` hold the pairs from argv[1] on, as a
// rewrite's do.
int RunDryRun(int argc, const char* const* argv, const std::string& rcPath, RcInfo* pRcInfo) {
  int nRet = ReadRcFile(rcPath.c_str(), pRcInfo);
  if (nRet != 0) return nRet;
  // The rewrite would fail here, before the marker, on a path too long.
  std::string markerContent;
  if (!AbsoluteRcPath(rcPath, &markerContent)) {
    return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());
  }
  if (argc > 1) {
    nRet = ApplyCommandParameters(argc, argv, pRcInfo);
    if (nRet != 0) return nRet;
  }
  const bool bWritten = WriteRcContent(stdout, pRcInfo) == 0 && std::fflush(stdout) == 0 &&
                        std::ferror(stdout) == 0;
  return bWritten ? 0 : ReportOutputFailure();
}

// "--show" and "--complete": read both files as a run does, then print
// instead of writing anything. No lock, no marker, no backup.
int RunReadOnly(const ReadOnlyAction& action, const std::string& funcPath,
                const std::string& rcPath, RcInfo* pRcInfo) {
  int nRet = 0;
  if (action.kind == ReadOnlyKind::kComplete) {
    nRet = ReadRcFile(rcPath.c_str(), pRcInfo);
    if (nRet != 0) return nRet;
    nRet = PrintCompletions(stdout, pRcInfo, action.pszOption);
  } else {
    RowOrigins origins;
    nRet = ReadRcFileWithOrigins(rcPath.c_str(), pRcInfo, &origins);
    if (nRet != 0) return nRet;
    const ShowContext context{pRcInfo->szModel, funcPath, rcPath};
    nRet = PrintShow(stdout, pRcInfo, origins, context, action.kind == ReadOnlyKind::kShowJson);
  }
  return nRet != 0 ? ReportOutputFailure() : 0;
}

}  // namespace

int ToolMain(int argc, char** argv) {
  // Linux hands a spawned process at least an empty argument zero; only a
  // direct caller can arrive here with none.
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    return ReportError(ERR_INVALID_OPTION, nullptr);
  }
  IgnoreFileSizeSignal();
  const char* const* ppszArgs = argv;
  RcInfo* pRcInfo = &g_RcInfo;

  // Before anything else, under whatever name: they need no model.
  if (argc == 2 && IsInfoAction(ppszArgs[1])) return RunInfoAction(ppszArgs[1]);

  int nRet = TakeModelName(ppszArgs[0], pRcInfo);
  if (nRet != 0) return nRet;

  const std::string funcPath = FuncListPath(pRcInfo->szPrinter);
  nRet = LoadFuncFile(funcPath.c_str(), pRcInfo);
  if (nRet != 0) return nRet;

  // A dry run's pairs follow its word: the same list as a rewrite's, one
  // word later.
  if (IsDryRun(argc, ppszArgs)) {
    const std::string rcPath =
        TakeRcPath(argc - 1, ppszArgs + 1, DefaultRcPath(pRcInfo->szPrinter));
    if (rcPath.size() > kMaxRcPathLength) return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());
    return RunDryRun(argc - 1, ppszArgs + 1, rcPath, pRcInfo);
  }

  const ReadOnlyAction action = MatchReadOnlyAction(argc, ppszArgs);
  const bool bReadOnly = action.kind != ReadOnlyKind::kNone;
  std::string rcPath = DefaultRcPath(pRcInfo->szPrinter);
  if (bReadOnly) {
    if (action.pszRcPath != nullptr) rcPath = action.pszRcPath;
  } else {
    rcPath = TakeRcPath(argc, ppszArgs, std::move(rcPath));
  }
  // Refused before anything is read or written: its backup name would not fit.
  if (rcPath.size() > kMaxRcPathLength) return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());
  if (bReadOnly) return RunReadOnly(action, funcPath, rcPath, pRcInfo);

  // A run that will rewrite waits for the one before it in the same folder
  // before it reads, so that no change is read past and lost. The lock lasts
  // until the process ends.
  const bool bRewrite = argc > 1 && argc % 2 == 1;
  FolderLock lock;
  LockState lockState = LockState::kUnsupported;
  if (bRewrite) {
    lockState = lock.Acquire(rcPath, kFolderLockWaitMs);
    if (lockState == LockState::kBusy || lockState == LockState::kCannotOpen) {
      return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());
    }
  }

  nRet = ReadRcFile(rcPath.c_str(), pRcInfo);
  if (nRet != 0) return nRet;
  // Only now that the rc file is known to stand: before this tool kept its
  // backup by renaming, "<rc>.old" could have been the only copy.
  if (lockState == LockState::kLocked) RemoveStaleFiles(lock.Fd(), BaseNameOf(rcPath));

  if (argc == 1) {
    if (PrintUsage(ppszArgs[0], stdout, pRcInfo->szPrinter) != 0) {
      return ReportOutputFailure();
    }
    return 0;
  }
  // The arguments after the program name must form whole pairs.
  if (!bRewrite) return ReportError(ERR_INVALID_OPTION, nullptr);

  std::string markerContent;
  if (!AbsoluteRcPath(rcPath, &markerContent)) {
    return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());
  }
  const std::string markerPath = MarkerPath(pRcInfo->szModel);
  nRet = WriteMarkerFile(markerPath.c_str(), markerContent);
  if (nRet != 0) return nRet;

  nRet = ApplyCommandParameters(argc, ppszArgs, pRcInfo);
  if (nRet != 0) return nRet;

  return ReplaceRcFile(rcPath, pRcInfo);
}
