#include "check/file_checker.h"

#include <cstring>

#include "check/file_findings.h"
#include "check/func_list_findings.h"
#include "check/rc_findings.h"
#include "kvfiletool/file_handle.h"
#include "kvfiletool/fresh_record.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"

namespace {

// Why the file did not open, worded for the user.
std::string Describe(const OpenFault& fault) {
  switch (fault.kind) {
    case OpenFault::Kind::kFolder:
      return "is a folder";
    case OpenFault::Kind::kNotRegular:
      return "not a regular file";
    case OpenFault::Kind::kSystem:
    case OpenFault::Kind::kNone:
      break;
  }
  return std::strerror(fault.nErrno);
}

}  // namespace

FileCheckResult CheckFile(CheckedFileKind kind, const std::string& path) {
  OpenFault fault;
  const UniqueFile pFile = OpenRegularFileForReading(path.c_str(), &fault);
  if (!pFile) return {false, Describe(fault), {}};
  FreshRecord record;
  return CheckStream(kind, path, pFile.get(), record.Get());
}

FileCheckResult CheckStream(CheckedFileKind kind, const std::string& path, FILE* pFile,
                            RcInfo* pRcInfo) {
  FileFindings findings(path, *pRcInfo);
  ReadResult result;
  if (kind == CheckedFileKind::kFuncList) {
    FuncListFindings funcList(findings);
    result = LoadFuncStream(pFile, pRcInfo, &funcList);
    if (result.end == ReadEnd::kEndOfFile) funcList.Finish();
  } else {
    RcFindings rc(findings);
    result = ReadRcStream(pFile, pRcInfo, &rc);
    if (result.end == ReadEnd::kEndOfFile) rc.Finish();
  }
  // A file read in part would explain only some of its lines.
  if (result.end == ReadEnd::kReadError) return {false, "read error", {}};
  return {true, std::string(), findings.Take()};
}
