#include "tool/run_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "tool/fixed_paths.h"
#include "tool/marker_file.h"
#include "tool/option_apply.h"
#include "tool/usage_listing.h"

namespace {

// Length of the installed name's prefix "kvinkjetopt_"; the model follows it.
constexpr size_t kPrefixLength = 12;
// The rc path and its backup path ("<rc>.old") must both fit 1024 characters.
constexpr std::string_view kBackupSuffix = ".old";
constexpr size_t kMaxRcPathLength = 1024 - kBackupSuffix.size();

constexpr char kRcFileOption[] = "-rcfile";

// Cuts the model out of the invocation name and stores it as model and
// printer name. The prefix is skipped unread, a directory part included: a
// name started through a path yields a shifted model, so the tool is meant to
// be started by its installed name.
int TakeModelName(const char* pszInvocation, RcInfo* pRcInfo) {
  const std::string_view invocation(pszInvocation);
  if (invocation.size() < kPrefixLength) return ReportError(ERR_INVALID_OPTION, nullptr);
  const std::string_view model = invocation.substr(kPrefixLength);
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

// Moves the old rc file aside, writes the new one and then drops or restores
// the backup. The writer replaces the file atomically and reports its own
// failure, so this prints at most the rename message.
int ReplaceRcFile(const std::string& rcPath, RcInfo* pRcInfo) {
  const std::string backupPath = rcPath + std::string(kBackupSuffix);
  if (std::rename(rcPath.c_str(), backupPath.c_str()) != 0) {
    return ReportError(ERR_CANNOT_OPEN_FILE, backupPath.c_str());
  }
  const int nRet = WriteRcFile(rcPath.c_str(), pRcInfo);
  if (nRet != 0) {
    // The writer has printed the one message of this run. Should the old file
    // not go back under its name, it still waits under the backup name,
    // which the operator can rename; the run fails with the writer's code.
    if (std::rename(backupPath.c_str(), rcPath.c_str()) != 0) {
      DebugPrint("ReplaceRcFile: restore of %s failed errno(%d)\n", backupPath.c_str(), errno);
    }
    return nRet;
  }
  // The new file is on disk; a backup that will not go only wastes space and
  // the settings did change, so the run still succeeds.
  if (std::remove(backupPath.c_str()) != 0) {
    DebugPrint("ReplaceRcFile: cannot delete %s errno(%d)\n", backupPath.c_str(), errno);
  }
  return 0;
}

}  // namespace

int ToolMain(int argc, char** argv) {
  // Linux hands a spawned process at least an empty argument zero; only a
  // direct caller can arrive here with none.
  if (argc < 1 || argv == nullptr || argv[0] == nullptr) {
    return ReportError(ERR_INVALID_OPTION, nullptr);
  }
  const char* const* ppszArgs = argv;
  RcInfo* pRcInfo = &g_RcInfo;

  int nRet = TakeModelName(ppszArgs[0], pRcInfo);
  if (nRet != 0) return nRet;

  const std::string funcPath = FuncListPath(pRcInfo->szPrinter);
  nRet = LoadFuncFile(funcPath.c_str(), pRcInfo);
  if (nRet != 0) return nRet;

  const std::string rcPath = TakeRcPath(argc, ppszArgs, DefaultRcPath(pRcInfo->szPrinter));
  // Refused before anything is read or written: its backup name would not fit.
  if (rcPath.size() > kMaxRcPathLength) return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());

  nRet = ReadRcFile(rcPath.c_str(), pRcInfo);
  if (nRet != 0) return nRet;

  if (argc == 1) {
    if (PrintUsage(ppszArgs[0], stdout, pRcInfo->szPrinter) != 0) {
      return ReportError(ERR_CANNOT_OPEN_FILE, "standard output");
    }
    return 0;
  }
  // The arguments after the program name must form whole pairs.
  if (argc % 2 == 0) return ReportError(ERR_INVALID_OPTION, nullptr);

  const std::string markerPath = MarkerPath(pRcInfo->szModel);
  nRet = WriteMarkerFile(markerPath.c_str(), rcPath);
  if (nRet != 0) return nRet;

  nRet = ApplyCommandParameters(argc, ppszArgs, pRcInfo);
  if (nRet != 0) return nRet;

  return ReplaceRcFile(rcPath, pRcInfo);
}
