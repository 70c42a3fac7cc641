#include "tool/completion_candidates.h"

#include <algorithm>
#include <array>

#include "diag/assert.h"
#include "kvfiletool/param_access.h"

void PrintCompletions(FILE* pStream, const RcInfo* pRcInfo, const char* pszOption) {
  KV_ASSERT(pStream);
  KV_ASSERT(pRcInfo);
  KV_ASSERT(pszOption);
  const int nRow = FindParamByOption(pszOption);
  if (nRow >= 0 && nRow < pRcInfo->nParamCount) {
    const Param& param = pRcInfo->pParams[nRow];
    if (IsListRow(param)) {
      for (const int nItem : OfferedItems(param)) {
        std::fprintf(pStream, "%s\n", param.ppszValue[nItem]);
      }
    } else {
      // Words the shell can insert, rather than a range it cannot.
      std::array<int, 3> values{param.nMin, param.nValue, param.nMax};
      std::sort(values.begin(), values.end());
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && values[i] == values[i - 1]) continue;
        std::fprintf(pStream, "%d\n", values[i]);
      }
    }
  }
}
