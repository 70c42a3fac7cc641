/*
 * Looks up, reads and changes the rows of the shared settings record g_RcInfo by row number,
 * option or key, and handles the printer-name option. Row kind is decided two ways: GetParamType
 * uses fixed row-number bounds, while IsListRow checks whether the row has items. So rows 13 and
 * 14 are list rows that GetParamType calls none. The setters write into rows without checking the
 * row number, while the readers check the row's current state first.
 */
#include "kvfiletool/param_access.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "diag/assert.h"
#include "diag/error_report.h"
#include "diag/trace.h"
#include "kvfiletool/decimal_text.h"

// Linear scan in table order, so the first row with an exactly equal option wins: "-mirro" finds
// row 12, but "-mirror" finds nothing.
int FindParamByOption(const char* pszOption) {
  for (int i = 0; i < g_RcInfo.nParamCount; ++i) {
    if (std::strcmp(g_RcInfo.pParams[i].pszOption, pszOption) == 0) return i;
  }
  return -1;
}

int GetParamType(int nIndex, const RcInfo* pRcInfo) {
  KV_ASSERT(pRcInfo);
  // Bounds come first so that -1 or 20 never reach the list test below and come back as none.
  if (nIndex < 0 || nIndex >= pRcInfo->nParamCount) return PARAM_TYPE_NONE;
  if (nIndex <= kLastConfigurableListRow) return PARAM_TYPE_LIST;
  if (nIndex >= kFirstNumericRow) return PARAM_TYPE_RANGE;
  return PARAM_TYPE_NONE;
}

int SelectItem(int nIndex, const char* pszToken, RcInfo* pRcInfo, int nCheck) {
  Param* pParam = &pRcInfo->pParams[nIndex];
  // Numeric rows have nCount 0, so the loop never runs and any token gives not found.
  for (int i = 0; i < pParam->nCount; ++i) {
    if (std::strcmp(pParam->ppszValue[i], pszToken) != 0) continue;
    // A refused item clears the selection rather than keeping the old one, so readers then see a
    // row without a valid selection.
    if (nCheck != 0 && !IsItemOffered(*pParam, i)) {
      pParam->nIndex = -1;
      return kResultNotAvailable;
    }
    pParam->nIndex = static_cast<int16_t>(i);
    return 0;
  }
  return kResultNotFound;
}

int SelectPermittedItem(int nIndex, const char* pszToken, RcInfo* pRcInfo) {
  return SelectItem(nIndex, pszToken, pRcInfo, 1);
}

int SetNumericalParam(int nIndex, const char* pszText, RcInfo* pRcInfo, int nCheck) {
  Param* pParam = &pRcInfo->pParams[nIndex];
  const int32_t nValue = ParseInt32(pszText);
  int nResult = 0;
  // The range test uses the full 32-bit value: "65541" is refused against 0..20 even though its
  // low 16 bits, 5, would fit.
  if (nCheck != 0 && (nValue < pParam->nMin || nValue > pParam->nMax)) {
    nResult = kResultOutOfRange;
  } else {
    pParam->nValue = NarrowTo16(nValue);
  }
  DebugPrint("SetNumericalParam: check(%d) index(%d) val(%d) min(%d) max(%d) nResult(%d)\n", nCheck,
             nIndex, nValue, pParam->nMin, pParam->nMax, nResult);
  return nResult;
}

bool IsCurrentSettingAllowed(const Param& param) {
  if (!IsListRow(param)) return param.nValue >= param.nMin && param.nValue <= param.nMax;
  return HasValidSelection(param) && IsItemOffered(param, param.nIndex);
}

int16_t GetParamItemValue(int nIndex, const RcInfo* pRcInfo, char* pszBuf, int nSize) {
  KV_ASSERT(pRcInfo);
  KV_ASSERT(pszBuf);
  KV_ASSERT(nSize != 0);
  const int nType = GetParamType(nIndex, pRcInfo);
  // Rows 13 and 14 are refused here although they hold a selection, because their type is none.
  if (nType != PARAM_TYPE_LIST && nType != PARAM_TYPE_RANGE) return -1;

  const Param* pParam = &pRcInfo->pParams[nIndex];
  char szNumber[16];
  std::string_view text;
  if (nType == PARAM_TYPE_LIST) {
    if (pParam->ppszValue == nullptr || !HasValidSelection(*pParam)) return -1;
    text = pParam->ppszValue[pParam->nIndex];
  } else {
    if (pParam->nMin > pParam->nMax || pParam->nValue < pParam->nMin ||
        pParam->nValue > pParam->nMax) {
      return -1;
    }
    // An int16_t prints as at most six characters plus the terminator, so szNumber always holds
    // it.
    const int nLength = std::snprintf(szNumber, sizeof szNumber, "%d", pParam->nValue);
    text = std::string_view(szNumber, static_cast<size_t>(nLength));
  }
  // One byte of room is kept back beyond the terminator, as callers expect.
  if (static_cast<long>(text.size()) >= static_cast<long>(nSize) - 1) {
    DebugPrint("ERROR: Insufficient buffer size.\n");
    return -1;
  }
  std::memcpy(pszBuf, text.data(), text.size());
  pszBuf[text.size()] = '\0';
  return 0;
}

int16_t GetPjpInnerValue(int nIndex, const RcInfo* pRcInfo) {
  const Param* pParam = &pRcInfo->pParams[nIndex];
  // The row and index are traced before the assertion, so they appear in the output when it fails.
  if (pParam->nIndex < 0) DebugPrint("ID(%d) index(%d)\n", nIndex, pParam->nIndex);
  KV_ASSERT(pParam->nIndex >= 0);
  return pParam->pnInner[pParam->nIndex];
}

const char* GetSelectedItemName(const char* pszKey, const RcInfo* pRcInfo) {
  // Matches the key (pszName) case-sensitively; numeric rows have no items and give null.
  for (int i = 0; i < kParamCount; ++i) {
    const Param* pParam = &pRcInfo->pParams[i];
    if (std::strcmp(pParam->pszName, pszKey) != 0) continue;
    if (pParam->ppszValue == nullptr || !HasValidSelection(*pParam)) return nullptr;
    return pParam->ppszValue[pParam->nIndex];
  }
  return nullptr;
}

int SetPrinterOption(const char* const* ppszArgs, RcInfo* pRcInfo) {
  KV_ASSERT(ppszArgs);
  const char* pszOption = ppszArgs[1];
  const char* pszValue = ppszArgs[2];
  // The name must be shorter than szPrinter, and memcpy copies its terminator as well; ppszArgs[0]
  // is not read.
  if (std::strcmp(pszOption, "-P") == 0 && std::strlen(pszValue) < sizeof pRcInfo->szPrinter) {
    std::memcpy(pRcInfo->szPrinter, pszValue, std::strlen(pszValue) + 1);
    return 0;
  }
  // The message carries the whole pair, however long.
  std::string text = std::string(pszOption) + " " + pszValue;
  // On refusal szPrinter keeps its previous contents, and the reporter's result is returned.
  return ReportError(ERR_INVALID_OPTION, text.c_str());
}
