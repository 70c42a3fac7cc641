#include "kvfiletool/func_file.h"

#include <cstring>
#include <string_view>
#include <vector>

#include "diag/assert.h"
#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/decimal_text.h"
#include "kvfiletool/line_scanner.h"
#include "kvfiletool/param_access.h"
#include "kvfiletool/settings_open.h"

namespace {

// Reader state that outlives one line.
struct FuncFileReader {
  RcInfo* pRcInfo;
  bool bInSelection = false;  // inside a "[SelectionItem]" section
  // Where a list line's elements are collected for the reporter; null when
  // there is none, so that reading alone collects nothing.
  std::vector<ListElement>* pElements = nullptr;
};

// A list as read: how it ended, and whether an element matched.
struct ListOutcome {
  ListReport report;
  bool bMatched = false;
};

// EntrySelectList's work. An element runs to the next "," anywhere in the
// rest of the value, even past a "}"; only the element after the last ","
// ends at a "}".
ListOutcome ReadList(const char* pszValue, Param* pParam, std::vector<ListElement>* pElements) {
  ListOutcome outcome;
  ListReport& list = outcome.report;
  if (pszValue[0] != '{') {
    list.rest = pszValue;
    return outcome;
  }
  // From the element being read to the end of the value.
  std::string_view rest = std::string_view(pszValue).substr(1);
  if (pElements != nullptr) pElements->clear();
  for (;;) {
    const size_t nComma = rest.find(',');
    const size_t nEnd = nComma != std::string_view::npos ? nComma : rest.find('}');
    if (nEnd == std::string_view::npos) {
      list.end = ListEnd::kUnclosed;
      list.rest = rest;
      break;
    }
    const std::string_view element = rest.substr(0, nEnd);
    const bool bMatched = EnableItem(element, pParam) != 0;
    outcome.bMatched = outcome.bMatched || bMatched;
    if (pElements != nullptr) pElements->push_back({element, bMatched});
    if (nComma == std::string_view::npos) {  // the element ended at the "}"
      list.end = ListEnd::kClosed;
      list.rest = rest.substr(nEnd + 1);
      break;
    }
    rest.remove_prefix(nComma + 1);
  }
  if (pElements != nullptr) list.elements = *pElements;
  return outcome;
}

// Copies [pszBegin, pszEnd) into `szOut` (room kLineSize) for the trace.
void CopyText(const char* pszBegin, const char* pszEnd, char (&szOut)[kLineSize]) {
  size_t nLength = static_cast<size_t>(pszEnd - pszBegin);
  if (nLength > sizeof szOut - 1) nLength = sizeof szOut - 1;
  std::memcpy(szOut, pszBegin, nLength);
  szOut[nLength] = '\0';
}

// EntrySelectRange's work.
RangeReport ReadRange(int nIndex, const char* pszValue, RcInfo* pRcInfo) {
  DebugPrint("EntrySelectRange: index(%d) param(%s)\n", nIndex, pszValue);
  RangeReport range;
  if (pszValue[0] != '{') {
    range.fault = RangeFault::kNoOpeningBrace;
    return range;
  }

  const std::string_view value(pszValue);
  const size_t nTilde = value.find('~', 1);
  const size_t nQuote = nTilde != std::string_view::npos ? value.find('"', nTilde + 1) : nTilde;
  const char* pszTilde = nTilde != std::string_view::npos ? pszValue + nTilde : nullptr;
  const char* pszQuote = nQuote != std::string_view::npos ? pszValue + nQuote : nullptr;
  if (pszValue[1] != '"' || pszTilde == nullptr || pszQuote == nullptr) {
    DebugPrint("EntrySelectRange error: ([0]=%c) (~=%d) (\"=%d)\n", pszValue[1],
               pszTilde != nullptr ? static_cast<int>(pszTilde - pszValue) : 0,
               pszQuote != nullptr ? static_cast<int>(pszQuote - pszValue) : 0);
    range.fault = pszValue[1] != '"'    ? RangeFault::kNoOpeningQuote
                  : pszTilde == nullptr ? RangeFault::kNoTilde
                                        : RangeFault::kNoClosingQuote;
    return range;
  }

  const char* pszFirst = pszValue + 2;
  const char* pszSecond = pszTilde + 1;
  range.first = std::string_view(pszFirst, static_cast<size_t>(pszTilde - pszFirst));
  range.second = std::string_view(pszSecond, static_cast<size_t>(pszQuote - pszSecond));
  range.rest = pszQuote + 1;
  range.nFirst = ParseInt32(range.first);
  range.nSecond = ParseInt32(range.second);

  if (kTracePrints) {
    char szFirst[kLineSize];
    char szSecond[kLineSize];
    CopyText(pszFirst, pszTilde, szFirst);
    CopyText(pszSecond, pszQuote, szSecond);
    DebugPrint("EntrySelectRange: Min(%s) Max(%s)\n", szFirst, szSecond);
  }

  // Compared at full width, then stored as the fields hold them: low 16 bits.
  const bool bInOrder = range.nFirst < range.nSecond;
  Param* pParam = &pRcInfo->pParams[nIndex];
  pParam->nMin = NarrowTo16(bInOrder ? range.nFirst : range.nSecond);
  pParam->nMax = NarrowTo16(bInOrder ? range.nSecond : range.nFirst);
  range.nMin = pParam->nMin;
  range.nMax = pParam->nMax;
  return range;
}

// Every header ends the current section; only the exact selection header
// opens the one section that is read.
FuncLineAction HandleHeaderLine(FuncFileReader& reader, const ScannedLine& line) {
  reader.bInSelection = line.text == kSelectionHeader;
  if (!reader.bInSelection) return FuncLineAction::kOtherHeader;
  DebugPrint("Section OK :%s\n", line.text.data());
  return FuncLineAction::kSelectionHeader;
}

// The row's kind decides how its value is read; everything else (rows with
// fixed availability, unknown keys, lines without "=") is ignored, and a
// malformed value changes nothing.
FuncLineAction HandleKeyLine(FuncFileReader& reader, FuncLineReport& report) {
  const ScannedLine& line = report.line;
  if (!reader.bInSelection) return FuncLineAction::kOutsideSection;
  if (!line.bEqual) return FuncLineAction::kNoEqualSign;
  const int nRow = FindRowByKey(line.key);
  report.nRow = nRow;
  switch (GetParamType(nRow, reader.pRcInfo)) {
    case PARAM_TYPE_LIST: {
      Param* pParam = &reader.pRcInfo->pParams[nRow];
      report.list = ReadList(line.value.data(), pParam, reader.pElements).report;
      return FuncLineAction::kList;
    }
    case PARAM_TYPE_RANGE:
      report.range = ReadRange(nRow, line.value.data(), reader.pRcInfo);
      return FuncLineAction::kRange;
    default:
      return nRow < 0 ? FuncLineAction::kUnknownKey : FuncLineAction::kFixedRow;
  }
}

}  // namespace

int LoadFuncFile(const char* pszPath, RcInfo* pRcInfo) {
  KV_ASSERT(pszPath);
  KV_ASSERT(pRcInfo);
  UniqueFile pFile = OpenRegularFileForReading(pszPath);
  if (!pFile) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  DebugPrint("LoadFuncFile: file(%s)\n", pszPath);
  const ReadResult result = LoadFuncStream(pFile.get(), pRcInfo, nullptr);
  return result.nCode == 0 ? 0 : ReportError(result.nCode, pszPath);
}

ReadResult LoadFuncStream(FILE* pFile, RcInfo* pRcInfo, FuncListReporter* pReporter) {
  KV_ASSERT(pFile);
  KV_ASSERT(pRcInfo);
  std::vector<ListElement> elements;
  FuncFileReader reader{pRcInfo, false, pReporter != nullptr ? &elements : nullptr};
  LineScanner scanner(pFile);
  for (;;) {
    // A report of its own for every line: what its action does not set
    // keeps its default.
    FuncLineReport report;
    if (!scanner.Next(&report.line)) break;
    switch (report.line.kind) {
      case LineKind::kSkip:
        break;
      case LineKind::kHeader:
        report.action = HandleHeaderLine(reader, report.line);
        break;
      case LineKind::kKey:
        report.action = HandleKeyLine(reader, report);
        break;
    }
    if (pReporter != nullptr) pReporter->OnLine(report);
  }
  return EndOfScan(scanner);
}

int EntrySelectList(int nIndex, const char* pszValue, RcInfo* pRcInfo) {
  KV_ASSERT(pszValue);
  KV_ASSERT(pRcInfo);
  KV_ASSERT(nIndex >= 0 && nIndex < pRcInfo->nParamCount);
  const ListOutcome outcome = ReadList(pszValue, &pRcInfo->pParams[nIndex], nullptr);
  return outcome.report.end == ListEnd::kClosed && outcome.bMatched ? 0 : -1;
}

int EntrySelectRange(int nIndex, const char* pszValue, RcInfo* pRcInfo) {
  KV_ASSERT(pszValue);
  KV_ASSERT(pRcInfo);
  KV_ASSERT(nIndex >= 0 && nIndex < pRcInfo->nParamCount);
  return ReadRange(nIndex, pszValue, pRcInfo).fault == RangeFault::kNone ? 0 : -1;
}

int EnableItem(std::string_view token, Param* pParam) {
  KV_ASSERT(pParam);
  // Flags are only ever set: lines for the same key accumulate.
  for (int i = 0; i < pParam->nCount && i < kMaxItems; ++i) {
    if (IsTableText(pParam->ppszValue[i], token)) {
      pParam->anEnable[i] = 1;
      return 1;
    }
  }
  return 0;
}
