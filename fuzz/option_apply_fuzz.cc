// Fuzzes ApplyCommandParameters with an argument vector: the input is split
// at zero bytes into the arguments after the program name (a last unpaired
// one is dropped, as the driver refuses even counts). The record is loaded
// from a fixed function list first, so accepted pairs are reachable.
// Whatever the pairs, the result is 0, 2, 11 or 12; availability, ranges and
// names never change; a changed setting is one the model allows, except the
// single row a refused item leaves without a selection.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_support.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_info.h"
#include "record_snapshot.h"
#include "testing/record_reset.h"
#include "testing/test_paths.h"
#include "tool/option_apply.h"

namespace {

constexpr std::string_view kFuncList =
    "[SelectionItem]\n"
    "Media={Plain,Glossy,Inkjet}\n"
    "BResolution={PlainFast,Fast,Normal}\n"
    "BiDirPrint={ON}\n"
    "PaperType={A4,Letter,KvA4_B,EnvKaku2}\n"
    "ColorOrMono={Color,Mono}\n"
    "Brightness={\"-20~20\"}\n"
    "Contrast={\"5~10\"}\n"
    "RedKey={\"-32768~32767\"}\n"
    "GreenKey={\"0~0\"}\n";

void LoadModel() {
  kvtest::ResetRcInfo(kvfuzz::kModelName);
  const UniqueFile pFile =
      kvfuzz::OpenMemory({reinterpret_cast<const uint8_t*>(kFuncList.data()), kFuncList.size()});
  FUZZ_CHECK(LoadFuncStream(pFile.get(), &g_RcInfo, nullptr).nCode == 0);
}

// The row's setting is one the model allows.
bool IsPermitted(int nRow) {
  const Param& p = g_RcInfo.pParams[nRow];
  if (nRow >= kFirstNumericRow) return p.nMin <= p.nValue && p.nValue <= p.nMax;
  return p.nIndex >= 0 && p.nIndex < p.nCount && p.anEnable[p.nIndex] == 1;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  std::vector<std::string> args{std::string(kvtest::kPrefix) + kvfuzz::kModelName};
  const std::string_view input(reinterpret_cast<const char*>(pData), nSize);
  for (size_t nStart = 0; nStart <= input.size();) {
    const size_t nEnd = input.find('\0', nStart);
    args.emplace_back(input.substr(nStart, nEnd == std::string_view::npos ? nEnd : nEnd - nStart));
    if (nEnd == std::string_view::npos) break;
    nStart = nEnd + 1;
  }
  if (args.size() % 2 == 0) args.pop_back();
  if (args.size() < 3) return 0;
  std::vector<const char*> argv;
  argv.reserve(args.size() + 1);
  for (const std::string& arg : args) argv.push_back(arg.c_str());
  argv.push_back(nullptr);
  const std::vector<std::string> argsBefore = args;

  LoadModel();
  const auto before = kvfuzz::RecordSnapshot::Take();
  const int nRet = ApplyCommandParameters(static_cast<int>(args.size()), argv.data(), &g_RcInfo);

  FUZZ_CHECK(nRet == 0 || nRet == 2 || nRet == 11 || nRet == 12);
  FUZZ_CHECK(args == argsBefore);
  FUZZ_CHECK(before.SameFrame());
  FUZZ_CHECK(before.SameModel() && before.SamePrinter());
  int nUnselected = 0;
  for (int i = 0; i < kParamCount; ++i) {
    FUZZ_CHECK(before.SameAvailability(i));
    FUZZ_CHECK(before.SameRange(i));
    if (i < kFirstNumericRow) FUZZ_CHECK(g_RcInfo.pParams[i].nValue == before.aParams[i].nValue);
    if (i >= kFirstNumericRow) FUZZ_CHECK(g_RcInfo.pParams[i].nIndex == -1);
    if (before.SameSetting(i)) continue;
    if (i < kFirstNumericRow && g_RcInfo.pParams[i].nIndex == -1) {
      ++nUnselected;
    } else {
      FUZZ_CHECK(IsPermitted(i));
    }
  }
  // Only a refused item clears a selection, and it ends the walk.
  FUZZ_CHECK(nUnselected == (nRet == 11 ? 1 : 0));
  return 0;
}
