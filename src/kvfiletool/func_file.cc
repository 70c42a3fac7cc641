#include "kvfiletool/func_file.h"

#include <cstdio>
#include <cstring>
#include <string_view>

#include "diag/check.h"
#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/decimal_text.h"
#include "kvfiletool/file_handle.h"
#include "kvfiletool/line_scanner.h"
#include "kvfiletool/param_access.h"
#include "kvfiletool/read_observer.h"

namespace {

constexpr std::string_view kSelectionHeader = "[SelectionItem]";

// Reader state that outlives one line.
struct FuncFileReader {
  explicit FuncFileReader(RcInfo* pInfo) : pRcInfo(pInfo) {}

  RcInfo* pRcInfo;
  bool bInSelection = false;  // inside a "[SelectionItem]" section
  char szValue[kLineSize]{};  // value part of the current key line
};

// Every header ends the current section; only the exact selection header
// opens the one section that is read.
void HandleHeaderLine(FuncFileReader& reader, const char* pszLine) {
  reader.bInSelection = pszLine == kSelectionHeader;
  if (reader.bInSelection) DebugPrint("Section OK :%s\n", pszLine);
  if (ReadObserver* pObserver = ActiveReadObserver()) {
    pObserver->OnFuncSection(pszLine, reader.bInSelection);
  }
}

// The row's kind decides how its value is read; everything else (rows with
// fixed availability, unknown keys, lines without "=") is ignored, and a
// malformed value changes nothing, so the results are not needed here.
void HandleKeyLine(FuncFileReader& reader, const char* pszLine) {
  ReadObserver* const pObserver = ActiveReadObserver();
  if (!reader.bInSelection) {
    if (pObserver != nullptr) pObserver->OnFuncKeyOutsideSection();
    return;
  }
  const int nRow = FindParamByKey(pszLine, reader.szValue, sizeof reader.szValue);
  const int nKind = GetParamType(nRow, reader.pRcInfo);
  if (pObserver != nullptr) pObserver->OnFuncKey(nRow, nKind, reader.szValue);
  switch (nKind) {
    case PARAM_TYPE_LIST:
      EntrySelectList(nRow, reader.szValue, reader.pRcInfo);
      break;
    case PARAM_TYPE_RANGE:
      EntrySelectRange(nRow, reader.szValue, reader.pRcInfo);
      break;
    default:
      break;
  }
}

// Copies [pszBegin, pszEnd) into `szOut` (room kLineSize) for the trace.
void CopyText(const char* pszBegin, const char* pszEnd, char (&szOut)[kLineSize]) {
  size_t nLength = static_cast<size_t>(pszEnd - pszBegin);
  if (nLength > sizeof szOut - 1) nLength = sizeof szOut - 1;
  std::memcpy(szOut, pszBegin, nLength);
  szOut[nLength] = '\0';
}

}  // namespace

int LoadFuncFile(const char* pszPath, RcInfo* pRcInfo) {
  KV_CHECK(pszPath);
  KV_CHECK(pRcInfo);
  UniqueFile pFile = OpenRegularFileForReading(pszPath);
  if (!pFile) return ReportReadFailure(ERR_CANNOT_OPEN_FILE, pszPath);
  DebugPrint("LoadFuncFile: file(%s)\n", pszPath);

  FuncFileReader reader{pRcInfo};
  char szLine[kLineSize];
  LineKind kind = LineKind::kSkip;
  while (ScanSettingsLine(szLine, sizeof szLine, pFile.get(), &kind)) {
    switch (kind) {
      case LineKind::kSkip:
        break;
      case LineKind::kHeader:
        HandleHeaderLine(reader, szLine);
        break;
      case LineKind::kKey:
        HandleKeyLine(reader, szLine);
        break;
    }
  }
  // A read error is not the end of the file: the list would be incomplete.
  if (std::ferror(pFile.get())) return ReportReadFailure(ERR_CANNOT_OPEN_FILE, pszPath);
  return 0;
}

int EntrySelectList(int nIndex, const char* pszValue, RcInfo* pRcInfo) {
  KV_CHECK(pszValue);
  KV_CHECK(pRcInfo);
  KV_CHECK(nIndex >= 0 && nIndex < pRcInfo->nParamCount);
  ReadObserver* const pObserver = ActiveReadObserver();
  if (pszValue[0] != '{') {
    if (pObserver != nullptr) pObserver->OnListEnd(nIndex, ListEnd::kNoOpeningBrace, pszValue);
    return -1;
  }

  Param* pParam = &pRcInfo->pParams[nIndex];
  bool bMatched = false;
  // An element runs to the next "," anywhere in the rest of the value, even
  // past a "}"; only the element after the last "," ends at a "}".
  const char* pszElement = pszValue + 1;
  for (;;) {
    const char* pszComma = std::strchr(pszElement, ',');
    if (pszComma != nullptr) {
      const std::string_view element(pszElement, static_cast<size_t>(pszComma - pszElement));
      const bool bElementMatched = EnableItem(element, pParam) != 0;
      if (pObserver != nullptr) pObserver->OnListElement(nIndex, element, bElementMatched);
      bMatched = bMatched || bElementMatched;
      pszElement = pszComma + 1;
      continue;
    }
    const char* pszBrace = std::strchr(pszElement, '}');
    if (pszBrace == nullptr) {
      if (pObserver != nullptr) pObserver->OnListEnd(nIndex, ListEnd::kUnclosed, pszElement);
      return -1;
    }
    const std::string_view element(pszElement, static_cast<size_t>(pszBrace - pszElement));
    const bool bElementMatched = EnableItem(element, pParam) != 0;
    if (pObserver != nullptr) {
      pObserver->OnListElement(nIndex, element, bElementMatched);
      pObserver->OnListEnd(nIndex, ListEnd::kClosed, pszBrace + 1);
    }
    bMatched = bMatched || bElementMatched;
    return bMatched ? 0 : -1;
  }
}

int EntrySelectRange(int nIndex, const char* pszValue, RcInfo* pRcInfo) {
  KV_CHECK(pszValue);
  KV_CHECK(pRcInfo);
  KV_CHECK(nIndex >= 0 && nIndex < pRcInfo->nParamCount);
  DebugPrint("EntrySelectRange: index(%d) param(%s)\n", nIndex, pszValue);
  ReadObserver* const pObserver = ActiveReadObserver();
  RangeEvent event;
  event.nRow = nIndex;
  if (pszValue[0] != '{') {
    if (pObserver != nullptr) {
      event.fault = RangeFault::kNoOpeningBrace;
      pObserver->OnRange(event);
    }
    return -1;
  }

  const char* pszTilde = std::strchr(pszValue + 1, '~');
  const char* pszQuote = pszTilde != nullptr ? std::strchr(pszTilde + 1, '"') : nullptr;
  if (pszValue[1] != '"' || pszTilde == nullptr || pszQuote == nullptr) {
    DebugPrint("EntrySelectRange error: ([0]=%c) (~=%d) (\"=%d)\n", pszValue[1],
               pszTilde != nullptr ? static_cast<int>(pszTilde - pszValue) : 0,
               pszQuote != nullptr ? static_cast<int>(pszQuote - pszValue) : 0);
    if (pObserver != nullptr) {
      event.fault = pszValue[1] != '"'      ? RangeFault::kNoOpeningQuote
                    : pszTilde == nullptr ? RangeFault::kNoTilde
                                          : RangeFault::kNoClosingQuote;
      pObserver->OnRange(event);
    }
    return -1;
  }

  const char* pszFirst = pszValue + 2;
  const char* pszSecond = pszTilde + 1;
  const int32_t nFirst =
      ParseInt32(std::string_view(pszFirst, static_cast<size_t>(pszTilde - pszFirst)));
  const int32_t nSecond =
      ParseInt32(std::string_view(pszSecond, static_cast<size_t>(pszQuote - pszSecond)));

  char szFirst[kLineSize];
  char szSecond[kLineSize];
  CopyText(pszFirst, pszTilde, szFirst);
  CopyText(pszSecond, pszQuote, szSecond);
  DebugPrint("EntrySelectRange: Min(%s) Max(%s)\n", szFirst, szSecond);

  // Compared at full width, then stored as the fields hold them: low 16 bits.
  Param* pParam = &pRcInfo->pParams[nIndex];
  pParam->nMin = NarrowTo16(nFirst < nSecond ? nFirst : nSecond);
  pParam->nMax = NarrowTo16(nFirst < nSecond ? nSecond : nFirst);
  if (pObserver != nullptr) {
    event.first = std::string_view(pszFirst, static_cast<size_t>(pszTilde - pszFirst));
    event.second = std::string_view(pszSecond, static_cast<size_t>(pszQuote - pszSecond));
    event.rest = pszQuote + 1;
    event.nFirst = nFirst;
    event.nSecond = nSecond;
    event.nMin = pParam->nMin;
    event.nMax = pParam->nMax;
    pObserver->OnRange(event);
  }
  return 0;
}

int EnableItem(std::string_view token, Param* pParam) {
  KV_CHECK(pParam);
  // Flags are only ever set: lines for the same key accumulate.
  for (int i = 0; i < pParam->nCount && i < kMaxItems; ++i) {
    if (token == pParam->ppszValue[i]) {
      pParam->anEnable[i] = 1;
      return 1;
    }
  }
  return 0;
}
