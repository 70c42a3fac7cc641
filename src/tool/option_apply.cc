#include "tool/option_apply.h"

#include <cstring>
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

int ApplyCommandParameters(int argc, const char* const* argv, RcInfo* pRcInfo) {
  KV_ASSERT(argv);
  KV_ASSERT(pRcInfo);
  // The driver refuses every other count; an even one would read past argv.
  KV_ASSERT(argc >= 3 && argc % 2 == 1);

  for (int i = 1; i < argc; i += 2) {
    if (std::strcmp(argv[i], kRcFileOption) == 0) {
      if (i == argc - 2) return 0;
      i += 2;  // the pair after it is a setting, even another "-rcfile"
    }
    const char* pszOption = argv[i];
    const char* pszValue = argv[i + 1];
    int nRow = -1;
    const int nRet = ApplyPair(pszOption, pszValue, pRcInfo, &nRow);
    DebugPrint("ApplyCommandParameters: index(%d) nRet(%d)\n", nRow, nRet);
    if (nRet != 0) {
      // The message carries the whole pair, however long.
      const std::string text = std::string(pszOption) + " " + pszValue;
      return ReportError(ErrorCodeOf(nRet), text.c_str());
    }
  }
  return 0;
}
