#include "tool/run_driver.h"

#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "diag/error_report.h"
#include "diag/finish_output.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "kvfiletool/side_names.h"
#include "tool/command_line.h"
#include "tool/completion_candidates.h"
#include "tool/fixed_paths.h"
#include "tool/held_signals.h"
#include "tool/help_text.h"
#include "tool/marker_file.h"
#include "tool/option_apply.h"
#include "tool/rc_origins.h"
#include "tool/rc_rewrite.h"
#include "tool/show_settings.h"
#include "tool/usage_listing.h"

namespace {

// The rc path and its backup path ("<rc>.old") must both fit 1024 characters.
constexpr size_t kMaxRcPathLength = 1024 - kBackupSuffix.size();
// The marker's content, the rc path made absolute, has the same limit.
constexpr size_t kMaxMarkerPathLength = 1024;
// How long a rewriting run waits for the one before it in the same folder.
constexpr int kFolderLockWaitMs = 10'000;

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

// A listing or report that could not be written to standard output fails
// the run like a file that cannot be written.
int ReportOutputFailure() { return ReportError(ERR_CANNOT_OPEN_FILE, "standard output"); }

// The end of every run that prints: 0 when all of it arrived.
int FinishStandardOutput() { return FinishOutput(stdout) ? 0 : ReportOutputFailure(); }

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
  // A record the writer refuses would fail the rewrite as a write failure.
  if (WriteRcContent(stdout, pRcInfo) != 0) return ReportOutputFailure();
  return FinishStandardOutput();
}

// "--help" and "--version": they need no model and read no file.
int RunInfo(RunKind kind) {
  if (kind == RunKind::kHelp) {
    PrintHelp(stdout);
  } else {
    PrintVersion(stdout);
  }
  return FinishStandardOutput();
}

// The model and, until the rc file's header says otherwise, the printer.
void StoreModel(std::string_view model, RcInfo* pRcInfo) {
  std::memcpy(pRcInfo->szModel, model.data(), model.size());
  pRcInfo->szModel[model.size()] = '\0';
  std::memcpy(pRcInfo->szPrinter, model.data(), model.size());
  pRcInfo->szPrinter[model.size()] = '\0';
}

// "--show" and "--complete": read both files as a run does, then print
// instead of writing anything. No lock, no marker, no backup.
int RunReadOnly(const CommandLine& line, const std::string& funcPath, const std::string& rcPath,
                RcInfo* pRcInfo) {
  if (line.kind == RunKind::kComplete) {
    const int nRet = ReadRcFile(rcPath.c_str(), pRcInfo);
    if (nRet != 0) return nRet;
    PrintCompletions(stdout, pRcInfo, line.pszOption);
  } else {
    RowOrigins origins;
    const int nRet = ReadRcFileWithOrigins(rcPath.c_str(), pRcInfo, &origins);
    if (nRet != 0) return nRet;
    const ShowContext context{pRcInfo->szModel, funcPath, rcPath};
    PrintShow(stdout, pRcInfo, origins, context, line.kind == RunKind::kShowJson);
  }
  return FinishStandardOutput();
}

// The listing, or pairs that are not whole: both read the rc file first,
// so that its errors come before theirs.
int RunListingOrRefuse(const CommandLine& line, const char* pszProgram, const std::string& rcPath,
                       RcInfo* pRcInfo) {
  const int nRet = ReadRcFile(rcPath.c_str(), pRcInfo);
  if (nRet != 0) return nRet;
  if (line.kind == RunKind::kBadCount) return ReportError(ERR_INVALID_OPTION, nullptr);
  PrintUsage(pszProgram, stdout, pRcInfo->szPrinter);
  return FinishStandardOutput();
}

// A run with option/value pairs. It waits for the one before it in the same
// folder before it reads, so that no change is read past and lost; the lock
// lasts until the process ends.
int RunRewrite(int argc, const char* const* argv, const std::string& rcPath, RcInfo* pRcInfo) {
  RcRewrite rewrite(rcPath);
  int nRet = rewrite.Lock(kFolderLockWaitMs);
  if (nRet != 0) return nRet;
  nRet = rewrite.Read(pRcInfo);
  if (nRet != 0) return nRet;

  std::string markerContent;
  if (!AbsoluteRcPath(rcPath, &markerContent)) {
    return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());
  }
  // From the marker's temporary file on, a signal waits until the run's
  // work is done, so that nothing is left half-made.
  const HeldSignals held;
  nRet = WriteMarkerFile(MarkerPath(pRcInfo->szModel).c_str(), markerContent);
  if (nRet != 0) return nRet;
  nRet = ApplyCommandParameters(argc, argv, pRcInfo);
  if (nRet != 0) return nRet;
  return rewrite.Replace(pRcInfo);
}

}  // namespace

int ToolMain(int argc, char** argv) {
  // Linux hands a spawned process at least an empty argument zero; only a
  // direct caller can arrive here with none.
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    return ReportError(ERR_INVALID_OPTION, nullptr);
  }
  IgnoreFileSizeSignal();
  const CommandLine line = ReadCommandLine(argc, argv);
  // Before anything else, under whatever name: they need no model.
  if (line.kind == RunKind::kHelp || line.kind == RunKind::kVersion) return RunInfo(line.kind);

  // Failures come in this order: the name, the function list, the rc file,
  // then the arguments.
  if (!line.bModelFits) return ReportError(ERR_INVALID_OPTION, nullptr);
  RcInfo* pRcInfo = &g_RcInfo;
  StoreModel(line.model, pRcInfo);
  const std::string funcPath = FuncListPath(pRcInfo->szPrinter);
  const int nRet = LoadFuncFile(funcPath.c_str(), pRcInfo);
  if (nRet != 0) return nRet;

  const std::string rcPath =
      line.pszRcPath != nullptr ? line.pszRcPath : DefaultRcPath(pRcInfo->szPrinter);
  // Refused before anything is read or written: its backup name would not fit.
  if (rcPath.size() > kMaxRcPathLength) return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());

  switch (line.kind) {
    case RunKind::kShow:
    case RunKind::kShowJson:
    case RunKind::kComplete:
      return RunReadOnly(line, funcPath, rcPath, pRcInfo);
    case RunKind::kDryRun:
      return RunDryRun(line.nPairArgc, line.ppszPairArgv, rcPath, pRcInfo);
    case RunKind::kRewrite:
      return RunRewrite(line.nPairArgc, line.ppszPairArgv, rcPath, pRcInfo);
    case RunKind::kListing:
    case RunKind::kBadCount:
    case RunKind::kHelp:
    case RunKind::kVersion:
      break;
  }
  return RunListingOrRefuse(line, argv[0], rcPath, pRcInfo);
}
