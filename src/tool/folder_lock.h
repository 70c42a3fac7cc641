// One rewriting run at a time per folder of settings files.
#pragma once

#include <string_view>

#include "kvfiletool/file_handle.h"

enum class LockState {
  kLocked,       // this process holds the exclusive lock
  kUnsupported,  // the file system refuses locks, or the folder may not be
                 // read: the caller goes on without
  kBusy,         // another process kept the lock for the whole wait
  kCannotOpen,   // the folder cannot be opened
};

// Takes an exclusive flock on `nFd`, polling for up to `nWaitMs`
// milliseconds while another process holds it. The signals a run holds
// while it changes files are let through while it waits, so that Ctrl-C
// still ends a waiting run at once. Never kCannotOpen.
LockState LockWithin(int nFd, int nWaitMs);

// An exclusive flock on a descriptor of a folder. The folder is never
// replaced, so the lock covers every file renamed within it; the kernel
// drops the lock when the process ends, however it ends.
class FolderLock {
 public:
  // Opens the folder that holds the last component of `path` and locks it,
  // polling for up to `nWaitMs` milliseconds while another process holds
  // it. A folder this process may write but not read is opened as an
  // O_PATH handle, which cannot be locked (kUnsupported).
  LockState Acquire(std::string_view path, int nWaitMs);

  // The folder's descriptor; valid after kLocked and kUnsupported. Every
  // later step of the rewrite works relative to it.
  int Fd() const { return fd_.Get(); }

 private:
  UniqueFd fd_;
};
