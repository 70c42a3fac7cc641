#include "kvfiletool/fresh_record.h"

#include "kvfiletool/constraint_list.h"
#include "kvfiletool/rc_info.h"

void ResetRcInfoForTest() {
  // Release what earlier tests added, so no test leaks or sees their texts.
  g_RcInfo.nFixedConstraints = 2;
  FreeConstraint(&g_RcInfo);
  g_RcInfo.ppszConstraints[0] = kBuiltinConstraints[0];
  g_RcInfo.ppszConstraints[1] = kBuiltinConstraints[1];
  for (int i = 0; i < kParamCount; ++i) g_RcInfo.pParams[i] = InitialParam(i);
  g_RcInfo.szModel[0] = '\0';
  g_RcInfo.szPrinter[0] = '\0';
  g_RcInfo.nParamCount = kParamCount;
  g_RcInfo.nConstraints = 2;
}
