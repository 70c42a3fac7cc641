#include "tool/option_apply.h"

#include <string>

#include "diag/assert.h"
#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/param_access.h"

namespace {

// Turns one pair into a local result: 0, or -1/-2/-3 as the row access gives.
int ApplyPair(const char* pszOption, const char* pszValue, RcInfo* pRcInfo, int* pnRow) {
  const int nRow = FindParamByOption(pszOption);
  *pnRow = nRow;
  if (nRow < 0) return kResultNotFound;
  // Every row with items takes a token, the duplex rows included, whose
  // items the function list never restricts.
  if (IsListRow(pRcInfo->pParams[nRow])) return SelectPermittedItem(nRow, pszValue, pRcInfo);
  return SetNumericalParam(nRow, pszValue, pRcInfo, 1);
}

int ErrorCodeOf(int nResult) {
  switch (nResult) {
    case kResultNotAvailable:
      return ERR_PROHIBITED_ITEM;
    case kResultOutOfRange:
      return ERR_OUT_OF_RANGE;
    default:
      return ERR_INVALID_OPTION;
  }
}

}  // namespace

int ApplyPairs(std::span<const OptionPair> pairs, RcInfo* pRcInfo) {
  KV_ASSERT(pRcInfo);
  for (const OptionPair& pair : pairs) {
    int nRow = -1;
    const int nRet = ApplyPair(pair.pszOption, pair.pszValue, pRcInfo, &nRow);
    DebugPrint("ApplyCommandParameters: index(%d) nRet(%d)\n", nRow, nRet);
    if (nRet != 0) {
      // The message carries the whole pair, however long.
      const std::string text = std::string(pair.pszOption) + " " + pair.pszValue;
      return ReportError(ErrorCodeOf(nRet), text.c_str());
    }
  }
  return 0;
}

int ApplyCommandParameters(int argc, const char* const* argv, RcInfo* pRcInfo) {
  KV_ASSERT(argv);
  KV_ASSERT(pRcInfo);
  // The driver refuses every other count; an even one would read past argv.
  KV_ASSERT(argc >= 3 && argc % 2 == 1);
  return ApplyPairs(PairsToApply({argv + 1, static_cast<size_t>(argc - 1)}), pRcInfo);
}
