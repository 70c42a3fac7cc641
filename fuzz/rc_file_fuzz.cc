// Fuzzes the rc reader (from a memory stream, with a reporter) and, when the
// file was accepted, the writer: what is written reads back through the
// file-level reader to the same printer name and settings, and writing that
// again gives the same bytes. The reader touches nothing but the printer
// name and the settings, and its reports agree with what the record holds.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kvfiletool/decimal_text.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "kvfiletool/read_report.h"
#include "record_snapshot.h"
#include "testing/record_reset.h"
#include "testing/whole_file.h"

namespace {

// Number of entries in `dir`: the atomic writer must leave no temporary
// file behind.
std::ptrdiff_t CountEntries(const std::string& dir) {
  return std::distance(std::filesystem::directory_iterator(dir),
                       std::filesystem::directory_iterator{});
}

// Checks each report against the record as the reader left it after the line.
class CheckingReporter : public RcFileReporter {
 public:
  bool bFormError = false;  // a form error was reported (it must be the last report)

  void OnLine(const RcLineReport& report) override {
    FUZZ_CHECK(!bFormError);
    bFormError = IsFormError(report.action);
    const std::string_view value = report.line.value;
    switch (report.action) {
      case RcLineAction::kItemSelected: {
        const Param& param = g_RcInfo.pParams[report.nRow];
        FUZZ_CHECK(report.nRow >= 0 && report.nRow <= kLastListRow);
        FUZZ_CHECK(value == param.ppszValue[param.nIndex]);
        break;
      }
      case RcLineAction::kNotAToken: {
        const Param& param = g_RcInfo.pParams[report.nRow];
        for (int i = 0; i < param.nCount; ++i) FUZZ_CHECK(value != param.ppszValue[i]);
        break;
      }
      case RcLineAction::kNumberStored:
        FUZZ_CHECK(report.nRow >= kFirstNumericRow && report.nRow < kParamCount);
        FUZZ_CHECK(report.nConverted == ParseInt32(value));
        FUZZ_CHECK(report.nStored == NarrowTo16(report.nConverted));
        FUZZ_CHECK(report.nStored == g_RcInfo.pParams[report.nRow].nValue);
        break;
      case RcLineAction::kPrinterNamed:
        FUZZ_CHECK(report.header.name == g_RcInfo.szPrinter);
        break;
      default:
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static const std::string first = kvfuzz::ScratchFolder() + "/first";
  static const std::string second = kvfuzz::ScratchFolder() + "/second";
  kvtest::ResetRcInfo(kvfuzz::kModelName);
  const auto before = kvfuzz::RecordSnapshot::Take();

  CheckingReporter reporter;
  const UniqueFile pInput = kvfuzz::OpenMemory({pData, nSize});
  const ReadResult result = ReadRcStream(pInput.get(), &g_RcInfo, &reporter);
  const int nRet = result.nCode;
  FUZZ_CHECK(nRet == 0 || nRet == 5);
  FUZZ_CHECK((result.end == ReadEnd::kFormError) == (nRet == 5));
  FUZZ_CHECK(reporter.bFormError == (nRet == 5));

  // Even a rejected file (lines before the fault stay applied) leaves every
  // row with a valid selection and touches nothing outside the settings.
  FUZZ_CHECK(before.SameFrame());
  FUZZ_CHECK(before.SameModel());
  const size_t nPrinterLength = strnlen(g_RcInfo.szPrinter, sizeof g_RcInfo.szPrinter);
  FUZZ_CHECK(nPrinterLength >= 1 && nPrinterLength < sizeof g_RcInfo.szPrinter);
  for (int i = 0; i < kParamCount; ++i) {
    FUZZ_CHECK(kvfuzz::HasValidSelection(i));
    FUZZ_CHECK(before.SameAvailability(i));
    FUZZ_CHECK(before.SameRange(i));
  }
  if (nRet != 0) return 0;

  FUZZ_CHECK(WriteRcFile(first.c_str(), &g_RcInfo) == 0);
  const auto written = kvfuzz::RecordSnapshot::Take();

  kvtest::ResetRcInfo(kvfuzz::kModelName);
  FUZZ_CHECK(ReadRcFile(first.c_str(), &g_RcInfo) == 0);
  FUZZ_CHECK(written.SamePrinter());
  for (int i = 0; i < kParamCount; ++i) FUZZ_CHECK(written.SameSetting(i));

  FUZZ_CHECK(WriteRcFile(second.c_str(), &g_RcInfo) == 0);
  const std::optional<std::string> firstBytes = kvtest::ReadWholeFile(first);
  FUZZ_CHECK(firstBytes.has_value() && firstBytes == kvtest::ReadWholeFile(second));
  FUZZ_CHECK(CountEntries(kvfuzz::ScratchFolder()) == 2);
  return 0;
}
