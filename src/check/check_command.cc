#include "check/check_command.h"

#include <algorithm>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "check/diagnostic.h"
#include "check/file_checker.h"
#include "check/installed_models.h"
#include "diag/finish_output.h"
#include "kvfiletool/fresh_record.h"

namespace {

constexpr char kProgram[] = "kvinkjetopt-check";

constexpr char kHelp[] =
    "Usage: kvinkjetopt-check [--verbose] [--json] {--funclist FILE | --rc FILE}...\n"
    "       kvinkjetopt-check --models [--json]\n"
    "Explains how kvinkjetopt reads a model's function-list file and a printer's\n"
    "rc file: every line that does not take effect, fully or partly, and why.\n"
    "The files are read with the tool's own readers and never changed.\n"
    "\n"
    "  --funclist FILE  check FILE as a function-list file (may be repeated)\n"
    "  --rc FILE        check FILE as an rc file (may be repeated)\n"
    "  --verbose        also print notes: what each line made available or set,\n"
    "                   and the lines that are skipped by design\n"
    "  --json           print one JSON array of {\"file\", \"line\", \"severity\",\n"
    "                   \"key\", \"message\"} records instead of text\n"
    "  --models         list the models that have a command beside this program,\n"
    "                   with their files, one line each (with --json: one array\n"
    "                   of objects)\n"
    "  --help           print this help and exit\n"
    "\n"
    "Output: FILE:LINE: warning: MESSAGE, then \"N warnings in M files\".\n"
    "Exit status: 0 no warnings (--models: the list printed), 1 warnings or\n"
    "errors, 2 a file or the folder cannot be read or the command line is wrong.\n";

struct FileArg {
  CheckedFileKind kind;
  std::string path;
};

struct Options {
  bool bVerbose = false;
  bool bJson = false;
  bool bHelp = false;
  bool bModels = false;
  std::vector<FileArg> files;
};

// Fills `options`; on a mistake returns false with `*pProblem` set.
bool ParseOptions(std::span<const char* const> args, Options& options, std::string* pProblem) {
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (arg == "--verbose") {
      options.bVerbose = true;
    } else if (arg == "--json") {
      options.bJson = true;
    } else if (arg == "--help" || arg == "-h") {
      options.bHelp = true;
    } else if (arg == "--models") {
      options.bModels = true;
    } else if (arg == "--funclist" || arg == "--rc") {
      if (i + 1 == args.size()) {
        *pProblem = "option '" + std::string(arg) + "' needs a file";
        return false;
      }
      options.files.push_back(
          {arg == "--rc" ? CheckedFileKind::kRc : CheckedFileKind::kFuncList, args[++i]});
    } else if (arg.starts_with("--funclist=") || arg.starts_with("--rc=")) {
      const size_t nEqual = arg.find('=');
      options.files.push_back(
          {arg.starts_with("--rc=") ? CheckedFileKind::kRc : CheckedFileKind::kFuncList,
           std::string(arg.substr(nEqual + 1))});
    } else {
      *pProblem = "unknown argument '" + ShownText(arg) + "'";
      return false;
    }
  }
  for (const FileArg& file : options.files) {
    if (file.path.empty()) {
      *pProblem = "empty file name";
      return false;
    }
  }
  if (options.bModels) {
    if (!options.files.empty() || options.bVerbose) {
      *pProblem = "--models takes no --funclist, --rc or --verbose";
      return false;
    }
    return true;
  }
  if (!options.bHelp && options.files.empty()) {
    *pProblem = "no file to check: give --funclist FILE or --rc FILE";
    return false;
  }
  return true;
}

// Checks the files one by one. With exactly one function list, every rc
// file is also checked against the model it describes; so that one is read
// first, wherever it stands, and its findings wait for its turn.
class FileChecks {
 public:
  explicit FileChecks(const std::vector<FileArg>& files) {
    const auto isFuncList = [](const FileArg& file) {
      return file.kind == CheckedFileKind::kFuncList;
    };
    if (std::count_if(files.begin(), files.end(), isFuncList) != 1) return;
    pModelFile_ = &*std::find_if(files.begin(), files.end(), isFuncList);
    modelResult_ = CheckFile(
        {.kind = CheckedFileKind::kFuncList, .path = pModelFile_->path, .pInto = model_.Get()});
    bModelRead_ = modelResult_.bRead;
  }

  // `file` is one of those given to the constructor; each is checked once.
  FileCheckResult Check(const FileArg& file) {
    if (&file == pModelFile_) return std::move(modelResult_);
    const bool bAgainstModel = file.kind == CheckedFileKind::kRc && bModelRead_;
    return CheckFile(
        {.kind = file.kind, .path = file.path, .pModel = bAgainstModel ? model_.Get() : nullptr});
  }

 private:
  const FileArg* pModelFile_ = nullptr;
  FreshRecord model_;
  FileCheckResult modelResult_;
  bool bModelRead_ = false;
};

// What the files gave: the findings to print, and the counts behind the
// summary and the exit status.
struct Findings {
  std::vector<Diagnostic> shown;
  size_t nErrors = 0;
  size_t nWarnings = 0;
  size_t nFilesRead = 0;
  bool bUnreadable = false;
};

// Checks every file in the order given; a file that cannot be read is told
// on `pErr`.
Findings CheckFiles(const Options& options, FILE* pErr) {
  Findings findings;
  FileChecks checks(options.files);
  for (const FileArg& file : options.files) {
    FileCheckResult result = checks.Check(file);
    if (!result.bRead) {
      findings.bUnreadable = true;
      std::fprintf(pErr, "%s: cannot read %s: %s\n", kProgram, ShownText(file.path).c_str(),
                   result.failure.c_str());
      // A script that reads only the JSON must not take the file for clean.
      if (options.bJson) {
        findings.shown.push_back({file.path, 0, Severity::kError, std::string(), result.failure});
      }
      continue;
    }
    ++findings.nFilesRead;
    for (Diagnostic& d : result.diagnostics) {
      if (d.severity == Severity::kError) ++findings.nErrors;
      if (d.severity == Severity::kWarning) ++findings.nWarnings;
      if (d.severity == Severity::kNote && !options.bVerbose) continue;
      findings.shown.push_back(std::move(d));
    }
  }
  return findings;
}

std::string Counted(size_t nCount, const char* pszOne, const char* pszMany) {
  return std::to_string(nCount) + " " + (nCount == 1 ? pszOne : pszMany);
}

// The closing line of the text output, e.g. "1 error and 2 warnings in 1 file".
void PrintSummary(FILE* pOut, const Findings& findings) {
  std::string summary = Counted(findings.nWarnings, "warning", "warnings") + " in " +
                        Counted(findings.nFilesRead, "file", "files");
  if (findings.nErrors > 0) {
    summary = Counted(findings.nErrors, "error", "errors") + " and " + summary;
  }
  std::fprintf(pOut, "%s\n", summary.c_str());
}

// The end of every run that prints: false, reported, when the output did
// not all arrive.
bool FinishOut(FILE* pOut, FILE* pErr) {
  if (FinishOutput(pOut)) return true;
  std::fprintf(pErr, "%s: cannot write the output\n", kProgram);
  return false;
}

// --models: the models whose commands lie beside this program.
int ListModels(const Options& options, FILE* pOut, FILE* pErr) {
  std::string failure;
  const std::string folder = OwnProgramFolder(&failure);
  if (folder.empty()) {
    std::fprintf(pErr, "%s: cannot find its own folder: %s\n", kProgram, failure.c_str());
    return 2;
  }
  const ModelList list = FindInstalledModels(folder);
  if (!list.bListed) {
    std::fprintf(pErr, "%s: cannot list %s: %s\n", kProgram, ShownText(folder).c_str(),
                 list.failure.c_str());
    return 2;
  }
  // One planted name must not hide every model: it is named, and the list
  // of the others keeps its form and its status.
  for (const std::string& command : list.unusable) {
    std::fprintf(pErr,
                 "%s: left out %s: its name is not valid UTF-8 or holds a control character\n",
                 kProgram, ShownText(command).c_str());
  }
  if (options.bJson) {
    PrintModelsJson(pOut, list.models);
  } else {
    PrintModelsText(pOut, list.models);
  }
  return FinishOut(pOut, pErr) ? 0 : 2;
}

}  // namespace

int RunCheckCommand(std::span<const char* const> args, FILE* pOut, FILE* pErr) {
  Options options;
  std::string problem;
  if (!ParseOptions(args, options, &problem)) {
    std::fprintf(pErr, "%s: %s\nTry '%s --help'.\n", kProgram, problem.c_str(), kProgram);
    return 2;
  }
  if (options.bHelp) {
    std::fputs(kHelp, pOut);
    return FinishOut(pOut, pErr) ? 0 : 2;
  }

  if (options.bModels) return ListModels(options, pOut, pErr);

  const Findings findings = CheckFiles(options, pErr);
  if (options.bJson) {
    PrintJson(pOut, findings.shown);
  } else {
    for (const Diagnostic& d : findings.shown) PrintDiagnostic(pOut, d);
    PrintSummary(pOut, findings);
  }
  if (!FinishOut(pOut, pErr)) return 2;
  if (findings.bUnreadable) return 2;
  return findings.nErrors + findings.nWarnings > 0 ? 1 : 0;
}
