#include "kvfiletool/fresh_record.h"

#include "kvfiletool/rc_info.h"

void ResetRcInfoForTest() {
  for (int i = 0; i < kParamCount; ++i) g_RcInfo.pParams[i] = InitialParam(i);
  g_RcInfo.szModel[0] = '\0';
  g_RcInfo.szPrinter[0] = '\0';
  g_RcInfo.nParamCount = kParamCount;
  g_RcInfo.nFixedConstraints = 2;
  g_RcInfo.nConstraints = 2;
}
