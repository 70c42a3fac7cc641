// Waiting for an exclusive flock, as a rewrite waits for the one before it
// in the same folder and an in-place marker rewrite for another.
#pragma once

enum class LockState {
  kLocked,       // this process holds the exclusive lock
  kUnsupported,  // the file system refuses locks, or the descriptor cannot
                 // be locked (an O_PATH handle): the caller goes on without
  kBusy,         // another process kept the lock for the whole wait
};

// Takes an exclusive flock on `nFd`, polling for up to `nWaitMs`
// milliseconds while another process holds it. The signals a run holds
// while it changes files are let through while it waits, so that Ctrl-C
// still ends a waiting run at once. The lock lasts until every descriptor
// of that open file is closed.
LockState LockWithin(int nFd, int nWaitMs);
