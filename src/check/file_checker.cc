#include "check/file_checker.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "check/file_findings.h"
#include "check/func_list_findings.h"
#include "check/rc_findings.h"
#include "diag/assert.h"
#include "kvfiletool/fresh_record.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/settings_open.h"

namespace {

// The reason for a file the readers refuse for its size.
std::string TooLargeReason() {
  return "larger than " + std::to_string(kMaxSettingsFileBytes >> 20) + " MiB: not a settings file";
}

// Why the file did not open, worded for the user.
std::string Describe(const OpenFault& fault) {
  switch (fault.kind) {
    case OpenFault::Kind::kFolder:
      return "is a folder";
    case OpenFault::Kind::kNotRegular:
      return "not a regular file";
    case OpenFault::Kind::kTooLarge:
      return TooLargeReason();
    case OpenFault::Kind::kSystem:
    case OpenFault::Kind::kNone:
      break;
  }
  return std::strerror(fault.nErrno);
}

// Reads `pFile` into `pRcInfo`. `bAgainstModel`: `pRcInfo` holds a function
// list, and an rc file's values are checked against it.
FileCheckResult CheckOpened(CheckedFileKind kind, const std::string& path, FILE* pFile,
                            RcInfo* pRcInfo, bool bAgainstModel) {
  FileFindings findings(path, *pRcInfo);
  ReadResult result;
  if (kind == CheckedFileKind::kFuncList) {
    FuncListFindings funcList(findings);
    result = LoadFuncStream(pFile, pRcInfo, &funcList);
    if (result.end == ReadEnd::kEndOfFile) funcList.Finish();
  } else {
    RcFindings rc(findings);
    result = ReadRcStream(pFile, pRcInfo, &rc);
    if (result.end == ReadEnd::kEndOfFile) {
      rc.Finish();
      // A file the tool refuses is never rewritten: nothing of it is kept.
      if (bAgainstModel) rc.CheckAgainstModel();
    }
  }
  // A file read in part would explain only some of its lines.
  if (result.end == ReadEnd::kReadError) return {false, "read error", {}};
  if (result.end == ReadEnd::kTooLarge) return {false, TooLargeReason(), {}};
  return {true, std::string(), findings.Take()};
}

}  // namespace

FileCheckResult CheckFile(const CheckRequest& request) {
  // Only rc values are judged against a model.
  KV_ASSERT(request.pModel == nullptr || request.kind == CheckedFileKind::kRc);
  FreshRecord ownRecord;
  RcInfo* const pRcInfo = request.pInto != nullptr ? request.pInto : ownRecord.Get();
  if (request.pModel != nullptr) {
    // The tool's order: the function list into the record, then the rc
    // file. The function list changes rows only, never the constraint list.
    std::copy_n(request.pModel->pParams, kParamCount, pRcInfo->pParams);
  }
  const bool bAgainstModel = request.pModel != nullptr;
  if (request.pStream != nullptr) {
    return CheckOpened(request.kind, request.path, request.pStream, pRcInfo, bAgainstModel);
  }
  OpenFault fault;
  const UniqueFile pFile = OpenRegularFileForReading(request.path.c_str(), &fault);
  if (!pFile) return {false, Describe(fault), {}};
  return CheckOpened(request.kind, request.path, pFile.get(), pRcInfo, bAgainstModel);
}
