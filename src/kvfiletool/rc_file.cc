#include "kvfiletool/rc_file.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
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

// Writes the pieces of one line with one call where they fit a small
// buffer, as every line of the table does: the stream's formatting would
// cost more than the whole rest of a rewrite's writing.
bool PutLine(FILE* pFile, std::initializer_list<std::string_view> pieces) {
  std::array<char, 128> aLine{};
  size_t nLength = 0;
  for (const std::string_view piece : pieces) nLength += piece.size();
  if (nLength > aLine.size()) {
    for (const std::string_view piece : pieces) {
      if (std::fwrite(piece.data(), 1, piece.size(), pFile) != piece.size()) return false;
    }
    return true;
  }
  char* pEnd = aLine.data();
  for (const std::string_view piece : pieces) pEnd = std::copy(piece.begin(), piece.end(), pEnd);
  return std::fwrite(aLine.data(), 1, nLength, pFile) == nLength;
}

}  // namespace

int ReadRcFile(const char* pszPath, RcInfo* pRcInfo) { return ReadRcFile(pszPath, pRcInfo, nullptr); }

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
  const UniqueFile pMemory(::fmemopen(pBytes->data(), pBytes->size(), "r"));
  if (!pMemory) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  ReadResult result = ReadRcStream(pMemory.get(), pRcInfo, nullptr);
  if (result.nCode == 0 && bPartial) result.nCode = ERR_CANNOT_OPEN_FILE;
  return result.nCode == 0 ? 0 : ReportError(result.nCode, pszPath);
}

ReadResult ReadRcStream(FILE* pFile, RcInfo* pRcInfo, RcFileReporter* pReporter) {
  KV_ASSERT(pFile);
  KV_ASSERT(pRcInfo);
  RcFileReader reader{pRcInfo};
  LineScanner scanner(pFile);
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

int WriteRcFile(const char* pszPath, RcInfo* pRcInfo) {
  KV_ASSERT(pszPath);
  KV_ASSERT(pRcInfo);
  const UniqueFd folder = OpenFolder(DirectoryOf(pszPath));
  if (!folder.Valid()) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  const std::string name(BaseNameOf(pszPath));
  struct stat replaced {};
  const bool bReplaces = ::fstatat(folder.Get(), name.c_str(), &replaced, 0) == 0;
  AtomicFileWriter writer;
  const bool bWritten =
      writer.Begin(folder.Get(), name, AttributesReplacing(bReplaces ? &replaced : nullptr)) &&
      WriteRcContent(writer.Stream(), pRcInfo) == 0 && writer.Commit();
  // Once renamed the new file stands; a failing sync of the folder is still
  // a failure: the rename may not survive a power loss.
  if (!bWritten || !SyncFolder(folder.Get())) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  return 0;
}

int WriteRcContent(FILE* pFile, const RcInfo* pRcInfo) {
  KV_ASSERT(pFile);
  KV_ASSERT(pRcInfo);
  const std::string_view printer(pRcInfo->szPrinter,
                                 strnlen(pRcInfo->szPrinter, sizeof pRcInfo->szPrinter));
  bool bWritten = PutLine(pFile, {"[", printer, "]\n"});
  for (int i = 0; bWritten && i < pRcInfo->nParamCount; ++i) {
    bWritten = WriteParamLine(pFile, i, pRcInfo) == 0;
  }
  return bWritten ? 0 : -1;
}

int WriteParamLine(FILE* pFile, int nIndex, const RcInfo* pRcInfo) {
  KV_ASSERT(pFile);
  KV_ASSERT(pRcInfo);
  if (nIndex < 0 || nIndex >= pRcInfo->nParamCount || nIndex >= kParamCount) return 0;
  const Param* pParam = &pRcInfo->pParams[nIndex];

  if (!IsListRow(*pParam)) {
    const DecimalText value(pParam->nValue);
    return PutLine(pFile, {pParam->pszName, "=", value.Text(), "\n"}) ? 0 : -1;
  }

  // A list row always has a selection when the file is written; should one
  // ever lack it, failing the write keeps the old file instead of writing a
  // line that would not read back.
  if (!HasValidSelection(*pParam)) return -1;
  if (nIndex == kRowResolution) {
    const bool bLow = pParam->pnInner[pParam->nIndex] == kLowResolutionInner;
    if (!PutLine(pFile, {kResolutionKey, bLow ? "=150\n" : "=600\n"})) return -1;
  }
  return PutLine(pFile, {pParam->pszName, "=", pParam->ppszValue[pParam->nIndex], "\n"}) ? 0 : -1;
}
