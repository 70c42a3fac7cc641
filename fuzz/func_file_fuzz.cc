// Fuzzes the function-list reader with whole files: whatever the file holds,
// the load succeeds, changes only availability flags and numeric ranges, and
// reading the same file twice changes nothing more.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "fuzz_support.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_info.h"
#include "record_snapshot.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static kvfuzz::InputFile input;
  input.Assign({pData, nSize});
  kvfuzz::FreshRecord();
  const auto before = kvfuzz::RecordSnapshot::Take();

  FUZZ_CHECK(LoadFuncFile(input.Path(), &g_RcInfo) == 0);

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
  // second load of the same file is a no-op.
  const auto once = kvfuzz::RecordSnapshot::Take();
  FUZZ_CHECK(LoadFuncFile(input.Path(), &g_RcInfo) == 0);
  for (int i = 0; i < kParamCount; ++i) {
    FUZZ_CHECK(once.SameAvailability(i));
    FUZZ_CHECK(once.SameRange(i));
  }
  return 0;
}
