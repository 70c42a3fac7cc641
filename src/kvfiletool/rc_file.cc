#include "kvfiletool/rc_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "diag/assert.h"
#include "diag/error_report.h"
#include "kvfiletool/atomic_file.h"
#include "kvfiletool/decimal_text.h"
#include "kvfiletool/line_scanner.h"
#include "kvfiletool/param_access.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/settings_open.h"

namespace {

// Inner code of the "BResolution" item that the printer runs at 150 dpi.
constexpr int16_t kLowResolutionInner = 0;

// Reader state that outlives one line.
struct RcFileReader {
  RcInfo* pRcInfo;
  bool bHeaderSeen = false;
};

// The section header names the printer: the text after "[" up to the first
// "]" or the end of the line, 1 to 31 characters. Only one header is
// allowed.
RcLineAction HandleHeaderLine(RcFileReader& reader, RcLineReport& report) {
  if (reader.bHeaderSeen) return RcLineAction::kSecondHeader;
  const std::string_view text = report.line.text;
  const size_t nEnd = text.find(']', 1);
  RcHeaderReport& header = report.header;
  header.name = text.substr(1, nEnd == std::string_view::npos ? nEnd : nEnd - 1);
  header.bClosed = nEnd != std::string_view::npos;
  header.rest = header.bClosed ? text.substr(nEnd + 1) : std::string_view();
  if (header.name.empty()) return RcLineAction::kNoPrinterName;
  if (header.name.size() > sizeof reader.pRcInfo->szPrinter - 1) return RcLineAction::kNameTooLong;
  char* pszPrinter = reader.pRcInfo->szPrinter;
  std::memcpy(pszPrinter, header.name.data(), header.name.size());
  pszPrinter[header.name.size()] = '\0';
  reader.bHeaderSeen = true;
  return RcLineAction::kPrinterNamed;
}

// A key line is taken as it stands: a known token or any number is stored
// without availability or range checks; unknown keys, lines without "="
// and tokens that the row does not have change nothing. A key line before
// the header is a form error.
RcLineAction HandleKeyLine(RcFileReader& reader, RcLineReport& report) {
  const ScannedLine& line = report.line;
  if (!reader.bHeaderSeen) return RcLineAction::kKeyBeforeHeader;
  if (!line.bEqual) return RcLineAction::kNoEqualSign;
  const int nRow = FindRowByKey(line.key);
  if (nRow < 0) return RcLineAction::kUnknownKey;
  report.nRow = nRow;
  const char* pszValue = line.value.data();
  if (IsListRow(reader.pRcInfo->pParams[nRow])) {
    return SelectItem(nRow, pszValue, reader.pRcInfo, 0) == 0 ? RcLineAction::kItemSelected
                                                              : RcLineAction::kNotAToken;
  }
  SetNumericalParam(nRow, pszValue, reader.pRcInfo, 0);
  report.nConverted = ParseInt32(line.value);
  report.nStored = reader.pRcInfo->pParams[nRow].nValue;
  return RcLineAction::kNumberStored;
}

// The read of a file that was opened, or could not be (null), named
// `pszPath` in the messages.
int ReadRcOpened(FILE* pFile, const char* pszPath, RcInfo* pRcInfo, RcFileReporter* pReporter) {
  if (pFile == nullptr) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  const ReadResult result = ReadRcStream(pFile, pRcInfo, pReporter);
  // The form error's message names no file; the read error's names the path.
  return result.nCode == 0 ? 0 : ReportError(result.nCode, pszPath);
}

// The line(s) of row `nIndex` (0..19), appended to `*pOut`; false, with
// nothing appended, when a list row has no valid selection.
bool AppendParamLine(int nIndex, const RcInfo* pRcInfo, std::string* pOut) {
  const Param* pParam = &pRcInfo->pParams[nIndex];
  if (!IsListRow(*pParam)) {
    const DecimalText value(pParam->nValue);
    pOut->append(pParam->pszName).append("=").append(value.Text()).append("\n");
    return true;
  }
  // A list row always has a selection when the file is written; should one
  // ever lack it, failing the write keeps the old file instead of writing a
  // line that would not read back.
  if (!HasValidSelection(*pParam)) return false;
  if (nIndex == kRowResolution) {
    const bool bLow = pParam->pnInner[pParam->nIndex] == kLowResolutionInner;
    pOut->append(kResolutionKey).append(bLow ? "=150\n" : "=600\n");
  }
  pOut->append(pParam->pszName).append("=").append(pParam->ppszValue[pParam->nIndex]).append("\n");
  return true;
}

// The read of the lines `scanner` gives: up to their end or a form error.
ReadResult ReadRcLines(LineScanner& scanner, RcInfo* pRcInfo, RcFileReporter* pReporter) {
  RcFileReader reader{pRcInfo};
  for (;;) {
    // A report of its own for every line: what its action does not set
    // keeps its default.
    RcLineReport report;
    if (!scanner.Next(&report.line)) break;
    switch (report.line.kind) {
      case LineKind::kSkip:
        break;
      case LineKind::kHeader:
        report.action = HandleHeaderLine(reader, report);
        break;
      case LineKind::kKey:
        report.action = HandleKeyLine(reader, report);
        break;
    }
    if (pReporter != nullptr) pReporter->OnLine(report);
    if (IsFormError(report.action)) return {ReadEnd::kFormError, ERR_INVALID_PRINTER_NAME};
  }
  return EndOfScan(scanner);
}

}  // namespace

int ReadRcFile(const char* pszPath, RcInfo* pRcInfo) {
  return ReadRcFile(pszPath, pRcInfo, nullptr);
}

int ReadRcFile(const char* pszPath, RcInfo* pRcInfo, RcFileReporter* pReporter) {
  KV_ASSERT(pszPath);
  KV_ASSERT(pRcInfo);
  UniqueFile pFile = OpenRegularFileForReading(pszPath);
  return ReadRcOpened(pFile.get(), pszPath, pRcInfo, pReporter);
}

int ReadRcFrom(FILE* pFile, const char* pszShownPath, RcInfo* pRcInfo) {
  KV_ASSERT(pszShownPath);
  KV_ASSERT(pRcInfo);
  return ReadRcOpened(pFile, pszShownPath, pRcInfo, nullptr);
}

int ReadRcFileKeepingBytes(const char* pszPath, RcInfo* pRcInfo, std::string* pBytes,
                           struct stat* pStat) {
  KV_ASSERT(pszPath);
  KV_ASSERT(pRcInfo);
  KV_ASSERT(pBytes);
  KV_ASSERT(pStat);
  const UniqueFile pFile = OpenRegularFileForReading(pszPath);
  if (!pFile) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  // One byte past the limit tells a file that grew since it was opened.
  pBytes->clear();
  std::array<char, size_t{1} << 16> aChunk{};
  size_t nAsked = 0;
  size_t nGot = 0;
  do {
    nAsked = std::min(aChunk.size(), kMaxSettingsFileBytes + 1 - pBytes->size());
    nGot = std::fread(aChunk.data(), 1, nAsked, pFile.get());
    pBytes->append(aChunk.data(), nGot);
  } while (nGot == nAsked && pBytes->size() <= kMaxSettingsFileBytes);
  const bool bPartial = std::ferror(pFile.get()) != 0 || pBytes->size() > kMaxSettingsFileBytes;
  if (pBytes->size() > kMaxSettingsFileBytes) pBytes->resize(kMaxSettingsFileBytes);
  if (::fstat(::fileno(pFile.get()), pStat) != 0) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  // The bytes kept are the bytes parsed. A header error within them comes
  // first, as the file's reader meets it before the end it could not read.
  LineScanner scanner{std::string_view(*pBytes)};
  ReadResult result = ReadRcLines(scanner, pRcInfo, nullptr);
  if (result.nCode == 0 && bPartial) result.nCode = ERR_CANNOT_OPEN_FILE;
  return result.nCode == 0 ? 0 : ReportError(result.nCode, pszPath);
}

ReadResult ReadRcStream(FILE* pFile, RcInfo* pRcInfo, RcFileReporter* pReporter) {
  KV_ASSERT(pFile);
  KV_ASSERT(pRcInfo);
  LineScanner scanner(pFile);
  return ReadRcLines(scanner, pRcInfo, pReporter);
}

int WriteRcFile(const char* pszPath, RcInfo* pRcInfo) {
  KV_ASSERT(pszPath);
  KV_ASSERT(pRcInfo);
  const UniqueFd folder = OpenFolder(DirectoryOf(pszPath));
  if (!folder.Valid()) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  const std::string name(BaseNameOf(pszPath));
  struct stat replaced {};
  const bool bReplaces = ::fstatat(folder.Get(), name.c_str(), &replaced, 0) == 0;
  std::string content;
  AtomicFileWriter writer;
  const bool bWritten =
      AppendRcContent(pRcInfo, &content) &&
      writer.Begin(folder.Get(), name, AttributesReplacing(bReplaces ? &replaced : nullptr)) &&
      writer.Write(content) && writer.Commit();
  // Once renamed the new file stands; a failing sync of the folder is still
  // a failure: the rename may not survive a power loss.
  if (!bWritten || !SyncFolder(folder.Get())) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  return 0;
}

bool AppendRcContent(const RcInfo* pRcInfo, std::string* pContent) {
  KV_ASSERT(pRcInfo);
  KV_ASSERT(pContent);
  // The field ends at its zero, or fills its room.
  const char* pszPrinter = pRcInfo->szPrinter;
  const std::string_view printer(
      pszPrinter,
      static_cast<size_t>(std::find(pszPrinter, pszPrinter + kNameSize, '\0') - pszPrinter));
  pContent->append("[").append(printer).append("]\n");
  for (int i = 0; i < pRcInfo->nParamCount && i < kParamCount; ++i) {
    if (!AppendParamLine(i, pRcInfo, pContent)) return false;
  }
  return true;
}

int WriteRcContent(FILE* pFile, const RcInfo* pRcInfo) {
  KV_ASSERT(pFile);
  std::string content;
  const bool bWhole = AppendRcContent(pRcInfo, &content);
  // What came before a row that cannot be written is written all the same.
  const bool bWritten = std::fwrite(content.data(), 1, content.size(), pFile) == content.size();
  return bWhole && bWritten ? 0 : -1;
}

int WriteParamLine(FILE* pFile, int nIndex, const RcInfo* pRcInfo) {
  KV_ASSERT(pFile);
  KV_ASSERT(pRcInfo);
  if (nIndex < 0 || nIndex >= pRcInfo->nParamCount || nIndex >= kParamCount) return 0;
  std::string line;
  if (!AppendParamLine(nIndex, pRcInfo, &line)) return -1;
  return std::fwrite(line.data(), 1, line.size(), pFile) == line.size() ? 0 : -1;
}
