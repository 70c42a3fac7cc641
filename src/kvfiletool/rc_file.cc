#include "kvfiletool/rc_file.h"

#include <cstring>
#include <string_view>

#include "diag/check.h"
#include "diag/error_report.h"
#include "kvfiletool/atomic_file.h"
#include "kvfiletool/file_handle.h"
#include "kvfiletool/line_scanner.h"
#include "kvfiletool/param_access.h"
#include "kvfiletool/read_observer.h"

namespace {

constexpr mode_t kRcFileMode = 0666;  // every user's queue reads and rewrites it

// Inner code of the "BResolution" item that the printer runs at 150 dpi.
constexpr int16_t kLowResolutionInner = 0;

// Reader state that outlives one line.
struct RcFileReader {
  explicit RcFileReader(RcInfo* pInfo) : pRcInfo(pInfo) {}

  RcInfo* pRcInfo;
  bool bHeaderSeen = false;
  char szValue[kLineSize]{};  // value part of the current key line
};

// The section header names the printer: the text after "[" up to the first
// "]" or the end of the line, 1 to 31 characters. Only one header is
// allowed. False on a form error.
bool HandleHeaderLine(RcFileReader& reader, const char* pszLine) {
  ReadObserver* const pObserver = ActiveReadObserver();
  RcHeaderEvent event;
  if (reader.bHeaderSeen) {
    if (pObserver != nullptr) {
      event.fault = RcHeaderFault::kSecondHeader;
      pObserver->OnRcHeader(event);
    }
    return false;
  }
  const char* pszName = pszLine + 1;
  const char* pszEnd = std::strchr(pszName, ']');
  const size_t nLength =
      pszEnd != nullptr ? static_cast<size_t>(pszEnd - pszName) : std::strlen(pszName);
  if (pObserver != nullptr) {
    event.name = std::string_view(pszName, nLength);
    event.bClosed = pszEnd != nullptr;
    if (pszEnd != nullptr) event.rest = pszEnd + 1;
  }
  if (nLength == 0 || nLength > sizeof reader.pRcInfo->szPrinter - 1) {
    if (pObserver != nullptr) {
      event.fault = nLength == 0 ? RcHeaderFault::kNoName : RcHeaderFault::kNameTooLong;
      pObserver->OnRcHeader(event);
    }
    return false;
  }
  char* pszPrinter = reader.pRcInfo->szPrinter;
  std::memcpy(pszPrinter, pszName, nLength);
  pszPrinter[nLength] = '\0';
  reader.bHeaderSeen = true;
  if (pObserver != nullptr) pObserver->OnRcHeader(event);
  return true;
}

// A key line is taken as it stands: a known token or any number is stored
// without availability or range checks; unknown keys, lines without "="
// and tokens that the row does not have change nothing. False on a form
// error (a key line before the header).
bool HandleKeyLine(RcFileReader& reader, const char* pszLine) {
  ReadObserver* const pObserver = ActiveReadObserver();
  if (!reader.bHeaderSeen) {
    if (pObserver != nullptr) pObserver->OnRcKeyBeforeHeader();
    return false;
  }
  const int nRow = FindParamByKey(pszLine, reader.szValue, sizeof reader.szValue);
  if (pObserver != nullptr) pObserver->OnRcKey(nRow, reader.szValue);
  if (nRow < 0) return true;
  if (nRow <= kLastListRow) {
    const int nResult = SelectItem(nRow, reader.szValue, reader.pRcInfo, 0);
    if (pObserver != nullptr) pObserver->OnRcSelect(nRow, nResult);
  } else if (nRow < kParamCount) {
    SetNumericalParam(nRow, reader.szValue, reader.pRcInfo, 0);
    if (pObserver != nullptr) pObserver->OnRcNumber(nRow, reader.pRcInfo->pParams[nRow].nValue);
  }
  return true;
}

}  // namespace

int ReadRcFile(const char* pszPath, RcInfo* pRcInfo) {
  KV_CHECK(pszPath);
  KV_CHECK(pRcInfo);
  UniqueFile pFile = OpenRegularFileForReading(pszPath);
  if (!pFile) return ReportReadFailure(ERR_CANNOT_OPEN_FILE, pszPath);

  RcFileReader reader{pRcInfo};
  char szLine[kLineSize];
  LineKind kind = LineKind::kSkip;
  bool bFormOk = true;
  while (bFormOk && ScanSettingsLine(szLine, sizeof szLine, pFile.get(), &kind)) {
    switch (kind) {
      case LineKind::kSkip:
        break;
      case LineKind::kHeader:
        bFormOk = HandleHeaderLine(reader, szLine);
        break;
      case LineKind::kKey:
        bFormOk = HandleKeyLine(reader, szLine);
        break;
    }
  }
  if (!bFormOk) return ReportReadFailure(ERR_INVALID_PRINTER_NAME, nullptr);
  // A read error is not the end of the file: the settings would be partial.
  if (std::ferror(pFile.get())) return ReportReadFailure(ERR_CANNOT_OPEN_FILE, pszPath);
  return 0;
}

int WriteRcFile(const char* pszPath, RcInfo* pRcInfo) {
  KV_CHECK(pszPath);
  KV_CHECK(pRcInfo);
  // The new content goes to a temporary file that replaces the old one only
  // once it is complete and on disk; a reader never sees a partial file.
  AtomicFileWriter writer;
  if (!writer.Begin(pszPath, kRcFileMode)) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);

  FILE* pFile = writer.Stream();
  const int nNameLength =
      static_cast<int>(strnlen(pRcInfo->szPrinter, sizeof pRcInfo->szPrinter));
  bool bWritten = std::fprintf(pFile, "[%.*s]\n", nNameLength, pRcInfo->szPrinter) >= 0;
  for (int i = 0; bWritten && i < pRcInfo->nParamCount; ++i) {
    bWritten = WriteParamLine(pFile, i, pRcInfo) == 0;
  }
  if (!bWritten || !writer.Commit()) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  return 0;
}

int WriteParamLine(FILE* pFile, int nIndex, const RcInfo* pRcInfo) {
  KV_CHECK(pFile);
  KV_CHECK(pRcInfo);
  if (nIndex < 0 || nIndex >= pRcInfo->nParamCount || nIndex >= kParamCount) return 0;
  const Param* pParam = &pRcInfo->pParams[nIndex];

  if (nIndex >= kFirstNumericRow) {
    return std::fprintf(pFile, "%s=%d\n", pParam->pszName, pParam->nValue) < 0 ? -1 : 0;
  }

  // A list row always has a selection when the file is written; should one
  // ever lack it, failing the write keeps the old file instead of writing a
  // line that would not read back.
  if (pParam->nIndex < 0 || pParam->nIndex >= pParam->nCount) return -1;
  if (nIndex == kRowResolution) {
    const int nDpi = pParam->pnInner[pParam->nIndex] == kLowResolutionInner ? 150 : 600;
    if (std::fprintf(pFile, "%s=%d\n", "KVResolution", nDpi) < 0) return -1;
  }
  return std::fprintf(pFile, "%s=%s\n", pParam->pszName, pParam->ppszValue[pParam->nIndex]) < 0
             ? -1
             : 0;
}
