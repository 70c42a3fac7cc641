// Test support: puts g_RcInfo back into its process-start state.
#pragma once

// Restores every row, both names and the constraint list of g_RcInfo.
void ResetRcInfoForTest();
