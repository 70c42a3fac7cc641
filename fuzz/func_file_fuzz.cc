// Fuzzes the function-list reader with whole files, read from a memory
// stream: whatever the file holds, the read ends at the end of the file,
// changes only availability flags and numeric ranges, and reading the same
// file twice changes nothing more. The second read has a reporter, whose
// reports must agree with their lines, with the file's line count and with
// what the record now holds.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "fuzz_support.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_info.h"
#include "kvfiletool/read_report.h"
#include "record_snapshot.h"
#include "testing/record_reset.h"

namespace {

// True when `part` lies within `whole` (an empty part anywhere in it or at
// its end).
bool Within(std::string_view part, std::string_view whole) {
  if (part.empty()) return true;
  return part.data() >= whole.data() && part.data() + part.size() <= whole.data() + whole.size();
}

class CheckingReporter : public FuncListReporter {
 public:
  size_t nLineEnds = 0;  // reports of pieces that end their line

  void OnLine(const FuncLineReport& report) override {
    const ScannedLine& line = report.line;
    if (line.bLineEnd) ++nLineEnds;
    FUZZ_CHECK(line.raw.size() <= 1023);
    FUZZ_CHECK(line.text.size() <= line.raw.size());
    FUZZ_CHECK(line.text.find_first_of(" \t") == std::string_view::npos);
    FUZZ_CHECK(Within(line.key, line.text) && Within(line.value, line.text));
    switch (report.action) {
      case FuncLineAction::kList: {
        const Param& param = g_RcInfo.pParams[report.nRow];
        FUZZ_CHECK(report.nRow >= 0 && report.nRow <= kLastConfigurableListRow);
        for (const ListElement& element : report.list.elements) {
          FUZZ_CHECK(Within(element.text, line.value));
          // A matched element names an item, which is now available.
          bool bFound = false;
          for (int i = 0; i < param.nCount; ++i) {
            if (element.text == param.ppszValue[i]) bFound = bFound || param.anEnable[i] == 1;
          }
          FUZZ_CHECK(bFound == element.bMatched);
        }
        FUZZ_CHECK(Within(report.list.rest, line.value));
        break;
      }
      case FuncLineAction::kRange:
        FUZZ_CHECK(report.nRow >= kFirstNumericRow && report.nRow < kParamCount);
        if (report.range.fault == RangeFault::kNone) {
          FUZZ_CHECK(report.range.nMin == g_RcInfo.pParams[report.nRow].nMin);
          FUZZ_CHECK(report.range.nMax == g_RcInfo.pParams[report.nRow].nMax);
        }
        break;
      default:
        break;
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  kvtest::ResetRcInfo(kvfuzz::kModelName);
  const auto before = kvfuzz::RecordSnapshot::Take();

  const UniqueFile pFirst = kvfuzz::OpenMemory({pData, nSize});
  const ReadResult first = LoadFuncStream(pFirst.get(), &g_RcInfo, nullptr);
  FUZZ_CHECK(first.end == ReadEnd::kEndOfFile && first.nCode == 0);

  FUZZ_CHECK(before.SameFrame());
  FUZZ_CHECK(before.SameModel() && before.SamePrinter());
  for (int i = 0; i < kParamCount; ++i) {
    const Param& p = g_RcInfo.pParams[i];
    FUZZ_CHECK(before.SameSetting(i));
    FUZZ_CHECK(kvfuzz::HasValidSelection(i));
    for (int j = 0; j < kMaxItems; ++j) {
      FUZZ_CHECK(p.anEnable[j] == 0 || p.anEnable[j] == 1);
      if (j >= p.nCount) FUZZ_CHECK(p.anEnable[j] == before.aParams[i].anEnable[j]);
    }
    // Only rows 0-12 take availability and only rows 15-19 take a range.
    if (i > kLastConfigurableListRow) FUZZ_CHECK(before.SameAvailability(i));
    if (i < kFirstNumericRow) FUZZ_CHECK(before.SameRange(i));
  }

  // Flags only accumulate and a range line replaces the earlier one, so a
  // second load of the same file is a no-op, also with a reporter.
  const auto once = kvfuzz::RecordSnapshot::Take();
  CheckingReporter reporter;
  const UniqueFile pSecond = kvfuzz::OpenMemory({pData, nSize});
  FUZZ_CHECK(LoadFuncStream(pSecond.get(), &g_RcInfo, &reporter).nCode == 0);
  for (int i = 0; i < kParamCount; ++i) {
    FUZZ_CHECK(once.SameAvailability(i));
    FUZZ_CHECK(once.SameRange(i));
  }

  // Every newline ends a line, and so may the end of the file.
  const size_t nNewlines =
      static_cast<size_t>(std::count(pData, pData + nSize, static_cast<uint8_t>('\n')));
  FUZZ_CHECK(reporter.nLineEnds >= nNewlines && reporter.nLineEnds <= nNewlines + 1);
  return 0;
}
