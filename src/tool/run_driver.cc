#include "tool/run_driver.h"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "diag/assert.h"
#include "diag/error_report.h"
#include "diag/finish_output.h"
#include "fixed/fixed_paths.h"
#include "fixed/limits.h"
#include "fixed/record_switch.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "kvfiletool/side_names.h"
#include "tool/change_record.h"
#include "tool/command_line.h"
#include "tool/completion_candidates.h"
#include "tool/held_signals.h"
#include "tool/help_text.h"
#include "tool/marker_file.h"
#include "tool/option_apply.h"
#include "tool/print_rc.h"
#include "tool/rc_origins.h"
#include "tool/rc_rewrite.h"
#include "tool/show_settings.h"
#include "tool/usage_listing.h"

namespace {

// The rc path and its backup path ("<rc>.old") must both fit the limit.
constexpr size_t kMaxRcPathLength = kMaxPathLength - kBackupSuffix.size();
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
  return pAbsolute->size() <= kMaxPathLength;
}

// A listing or report that could not be written to standard output fails
// the run like a file that cannot be written, naming it so.
constexpr char kStandardOutput[] = "standard output";
int ReportOutputFailure() { return ReportError(ERR_CANNOT_OPEN_FILE, kStandardOutput); }

// The end of every run that prints: 0 when all of it arrived.
int FinishStandardOutput() { return FinishOutput(stdout) ? 0 : ReportOutputFailure(); }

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
  pRcInfo->szModel[model.copy(pRcInfo->szModel, model.size())] = '\0';
  pRcInfo->szPrinter[model.copy(pRcInfo->szPrinter, model.size())] = '\0';
}

// The files of the model a run names.
struct ModelFiles {
  std::string funcPath;
  std::string rcPath;  // the model's own, or the one "-rcfile" names
};

// What every run on a model does first. Failures come in this order: the
// name, the function list, the rc path.
int LoadModel(const CommandLine& line, RcInfo* pRcInfo, ModelFiles* pFiles) {
  if (!line.bModelFits) return ReportError(ERR_INVALID_OPTION, nullptr);
  StoreModel(line.model, pRcInfo);
  pFiles->funcPath = FuncListPath(pRcInfo->szPrinter);
  const int nRet = LoadFuncFile(pFiles->funcPath.c_str(), pRcInfo);
  if (nRet != 0) return nRet;
  pFiles->rcPath = line.pszRcPath != nullptr ? line.pszRcPath : DefaultRcPath(pRcInfo->szPrinter);
  // Refused before anything is read or written: its backup name would not fit.
  if (pFiles->rcPath.size() > kMaxRcPathLength) {
    return ReportError(ERR_CANNOT_OPEN_FILE, pFiles->rcPath.c_str());
  }
  return 0;
}

// "--show" and "--complete": read both files as a run does, then print
// instead of writing anything. No lock, no marker, no backup.
int RunReadOnly(const CommandLine& line, const ModelFiles& files, RcInfo* pRcInfo) {
  const std::string& rcPath = files.rcPath;
  if (line.kind == RunKind::kComplete) {
    const int nRet = ReadRcFile(rcPath.c_str(), pRcInfo);
    if (nRet != 0) return nRet;
    PrintCompletions(stdout, pRcInfo, line.pszOption);
  } else {
    RowOrigins origins;
    const int nRet = ReadRcFileWithOrigins(rcPath.c_str(), pRcInfo, &origins);
    if (nRet != 0) return nRet;
    const ShowContext context{pRcInfo->szModel, files.funcPath, rcPath};
    PrintShow(stdout, pRcInfo, origins, context, line.kind == RunKind::kShowJson);
  }
  return FinishStandardOutput();
}

// "--print-rc": the rc file read once through the safe open, parsed as
// --show parses it, and printed with its descriptor's owner and mode. No
// lock, no marker, no log record: nothing but the read.
int RunPrintRc(const std::string& rcPath, RcInfo* pRcInfo) {
  std::string bytes;
  struct stat st {};
  const int nRet = ReadRcFileKeepingBytes(rcPath.c_str(), pRcInfo, &bytes, &st);
  if (nRet != 0) return nRet;
  PrintRc(stdout, {pRcInfo->szModel, rcPath}, st, bytes);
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

// A run with option/value pairs, or its dry run: the same steps in the same
// order (RcRewrite), so that the dry run fails where the run would. The
// run waits for the one before it in the same folder before it reads, so
// that no change is read past and lost; the dry run takes no lock, writes
// no marker, and prints the new file instead of writing it. `*pRecord`
// receives what the record of the change needs.
struct RecordInputs {
  std::optional<SettingsSnapshot> before;  // the settings as read, before the pairs
  std::string absoluteRcPath;
};
int RunPairsLocked(const CommandLine& line, const std::string& rcPath, RcInfo* pRcInfo,
                   RecordInputs* pRecord) {
  const bool bDryRun = line.kind == RunKind::kDryRun;
  const PrintInstead toStandardOutput{stdout, kStandardOutput};
  RcRewrite rewrite(rcPath, bDryRun ? &toStandardOutput : nullptr);
  int nRet = rewrite.Lock(kFolderLockWaitMs);
  if (nRet == 0) nRet = rewrite.Read(pRcInfo);
  if (nRet != 0) return nRet;
  pRecord->before.emplace(*pRcInfo);

  std::string& markerContent = pRecord->absoluteRcPath;
  if (!AbsoluteRcPath(rcPath, &markerContent)) {
    return ReportError(ERR_CANNOT_OPEN_FILE, rcPath.c_str());
  }
  // From the marker's temporary file on, a signal waits until the run's
  // work is done, so that nothing is left half-made.
  const HeldSignals held;
  if (!bDryRun) nRet = WriteMarkerFile(MarkerPath(pRcInfo->szModel).c_str(), markerContent);
  if (nRet == 0) nRet = ApplyPairs(line.pairs, pRcInfo);
  if (nRet == 0) nRet = rewrite.Replace(pRcInfo);
  if (nRet == 0 && bDryRun) nRet = FinishStandardOutput();
  return nRet;
}

// The run, then its record in the system log: only once the lock is
// dropped and held signals act again, since syslog may block.
int RunPairs(const CommandLine& line, const std::string& rcPath, RcInfo* pRcInfo) {
  RecordInputs record;
  const int nRet = RunPairsLocked(line, rcPath, pRcInfo, &record);
  if (nRet == 0 && line.kind == RunKind::kRewrite && ChangeRecordsWanted()) {
    const std::string tag = std::string(ToolPrefix()) + pRcInfo->szModel;
    SendChangeRecord(tag.c_str(),
                     ChangeRecordLine(record.absoluteRcPath, record.before->ChangesTo(*pRcInfo),
                                      ThisRunner()));
  }
  return nRet;
}

// "--complete-line": what may stand at the cursor's word, from the table of
// actions, and for a value from the model's files where they can be read.
// Prints no message: the completion falls back to every token of the table.
int RunCompleteLine(const CommandLine& line, RcInfo* pRcInfo) {
  const Completion completion = CompleteAt(line.words, line.nCursor);
  bool bModelRead = false;
  if (completion.pszValueOf != nullptr && line.bModelFits) {
    StoreModel(line.model, pRcInfo);
    const std::string rcPath =
        completion.pszRcPath != nullptr ? completion.pszRcPath : DefaultRcPath(pRcInfo->szPrinter);
    bModelRead =
        ReadModelQuietly(FuncListPath(pRcInfo->szPrinter).c_str(), rcPath.c_str(), pRcInfo);
  }
  PrintLineCompletion(stdout, completion, pRcInfo, bModelRead);
  return FinishStandardOutput();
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
  RcInfo* pRcInfo = &g_RcInfo;
  ModelFiles files;
  int nRet = 0;
  switch (line.kind) {
    case RunKind::kHelp:
    case RunKind::kVersion:
      // Under whatever name: they need no model.
      return RunInfo(line.kind);
    case RunKind::kCompleteLine:
      return RunCompleteLine(line, pRcInfo);
    case RunKind::kShow:
    case RunKind::kShowJson:
    case RunKind::kComplete:
      nRet = LoadModel(line, pRcInfo, &files);
      return nRet != 0 ? nRet : RunReadOnly(line, files, pRcInfo);
    case RunKind::kPrintRc:
      nRet = LoadModel(line, pRcInfo, &files);
      return nRet != 0 ? nRet : RunPrintRc(files.rcPath, pRcInfo);
    case RunKind::kDryRun:
    case RunKind::kRewrite:
      nRet = LoadModel(line, pRcInfo, &files);
      return nRet != 0 ? nRet : RunPairs(line, files.rcPath, pRcInfo);
    case RunKind::kListing:
    case RunKind::kBadCount:
      nRet = LoadModel(line, pRcInfo, &files);
      return nRet != 0 ? nRet : RunListingOrRefuse(line, argv[0], files.rcPath, pRcInfo);
  }
  // Every kind returned above.
  AssertionFailed("a kind of run without its case", __FILE__, __LINE__);
}
