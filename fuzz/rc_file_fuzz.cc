// Fuzzes the rc reader and, when the file was accepted, the writer: what is
// written reads back to the same printer name and settings, and writing that
// again gives the same bytes. The reader touches nothing but the printer
// name and the settings.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <iterator>
#include <string>

#include "fuzz_support.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "record_snapshot.h"

namespace {

std::string ReadWhole(const std::string& path) {
  std::string content;
  FILE* pFile = std::fopen(path.c_str(), "rb");
  FUZZ_CHECK(pFile != nullptr);
  char aBuf[4096];
  size_t n;
  while ((n = std::fread(aBuf, 1, sizeof aBuf, pFile)) > 0) content.append(aBuf, n);
  FUZZ_CHECK(!std::ferror(pFile));
  std::fclose(pFile);
  return content;
}

// Number of entries in `dir`: the atomic writer must leave no temporary
// file behind.
std::ptrdiff_t CountEntries(const std::string& dir) {
  return std::distance(std::filesystem::directory_iterator(dir),
                       std::filesystem::directory_iterator{});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  static kvfuzz::InputFile input;
  static const std::string first = kvfuzz::ScratchFolder() + "/first";
  static const std::string second = kvfuzz::ScratchFolder() + "/second";
  input.Assign({pData, nSize});
  kvfuzz::FreshRecord();
  const auto before = kvfuzz::RecordSnapshot::Take();

  const int nRet = ReadRcFile(input.Path(), &g_RcInfo);
  FUZZ_CHECK(nRet == 0 || nRet == 5);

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

  kvfuzz::FreshRecord();
  FUZZ_CHECK(ReadRcFile(first.c_str(), &g_RcInfo) == 0);
  FUZZ_CHECK(written.SamePrinter());
  for (int i = 0; i < kParamCount; ++i) FUZZ_CHECK(written.SameSetting(i));

  FUZZ_CHECK(WriteRcFile(second.c_str(), &g_RcInfo) == 0);
  FUZZ_CHECK(ReadWhole(first) == ReadWhole(second));
  FUZZ_CHECK(CountEntries(kvfuzz::ScratchFolder()) == 2);
  return 0;
}
