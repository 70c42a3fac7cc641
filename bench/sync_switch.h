// Lets the benchmark binary leave out the syncs of the rc writer, to show
// what durability costs. The switch lives only in this binary: it replaces
// fsync at link time, the product code is unchanged and always syncs.
#pragma once

namespace kvtest {

// While false (the default), fsync does what the C library's does.
void SetSkipSync(bool bSkip);

// How many fsync calls reached the stand-in since the last reset: proves the
// writer really synced (or would have).
long SyncCalls();
void ResetSyncCalls();

}  // namespace kvtest
