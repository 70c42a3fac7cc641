/*
 * Resets a record to the table's initial state and gives FreshRecord rows and a constraint array
 * of its own.
 */
#include "kvfiletool/fresh_record.h"

#include "diag/assert.h"
#include "kvfiletool/constraint_list.h"

void ResetRecord(RcInfo* pRcInfo) {
  KV_ASSERT(pRcInfo);
  ResetConstraintList(pRcInfo);
  for (int i = 0; i < kParamCount; ++i) pRcInfo->pParams[i] = InitialParam(i);
  pRcInfo->szModel[0] = '\0';
  pRcInfo->szPrinter[0] = '\0';
  pRcInfo->nParamCount = kParamCount;
}

// The arrays are attached before ResetRecord, which writes into both of them.
FreshRecord::FreshRecord() {
  info_.pParams = aParams_.data();
  info_.ppszConstraints = apszConstraints_.data();
  ResetRecord(&info_);
}

FreshRecord::~FreshRecord() { FreeConstraint(&info_); }
