#include "tool/lock_wait.h"

#include <sys/file.h>
#include <time.h>

#include <cerrno>

#include "tool/held_signals.h"

namespace {

// Short enough that runs queued behind one another follow each other
// closely; a run holds the lock for a few milliseconds.
constexpr long kPollNs = 2'000'000;

long long MonotonicNs() {
  timespec now{};
  ::clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<long long>(now.tv_sec) * 1'000'000'000 + now.tv_nsec;
}

}  // namespace

LockState LockWithin(int nFd, int nWaitMs) {
  const long long nDeadline = MonotonicNs() + static_cast<long long>(nWaitMs) * 1'000'000;
  while (::flock(nFd, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR) continue;
    // NFS gives EBADF for a lock on a read-only descriptor, and so does an
    // O_PATH handle; other file systems say ENOLCK, EOPNOTSUPP or EINVAL.
    // None of them can lock.
    if (errno != EWOULDBLOCK) return LockState::kUnsupported;
    if (MonotonicNs() >= nDeadline) return LockState::kBusy;
    const SignalsLetThrough waiting;
    const timespec pause{0, kPollNs};
    ::nanosleep(&pause, nullptr);
  }
  return LockState::kLocked;
}
