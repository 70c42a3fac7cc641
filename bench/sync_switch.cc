#include "sync_switch.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace kvtest {

namespace {
bool g_bSkipSync = false;
long g_nSyncCalls = 0;
}  // namespace

void SetSkipSync(bool bSkip) { g_bSkipSync = bSkip; }
long SyncCalls() { return g_nSyncCalls; }
void ResetSyncCalls() { g_nSyncCalls = 0; }

}  // namespace kvtest

// A definition in the executable takes precedence over the C library's, so
// every fsync of the statically linked writer comes here. The real call is
// made through the system call itself, with the same result and errno.
// (The C library's declaration names the parameter with a reserved name.)
extern "C" int fsync(int nFd) {  // NOLINT(readability-inconsistent-declaration-parameter-name)
  ++kvtest::g_nSyncCalls;
  if (kvtest::g_bSkipSync) return 0;
  return static_cast<int>(::syscall(SYS_fsync, nFd));
}
