// Keeps the usual termination signals from cutting a run short while it has
// files half-way through a change.
#pragma once

#include <signal.h>

// SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2 and SIGALRM
// blocked (SIG_BLOCK) or let through (SIG_UNBLOCK) for the object's
// lifetime; the previous mask comes back on destruction.
class HeldSignalMask {
 public:
  HeldSignalMask(const HeldSignalMask&) = delete;
  HeldSignalMask& operator=(const HeldSignalMask&) = delete;

 protected:
  explicit HeldSignalMask(int nHow);
  ~HeldSignalMask();

 private:
  sigset_t previous_{};
  bool bChanged_ = false;
};

// Holds those signals while files are half-way through a change. One that
// arrives meanwhile takes its action once the previous mask is back, by
// default ending the process.
class HeldSignals : private HeldSignalMask {
 public:
  HeldSignals() : HeldSignalMask(SIG_BLOCK) {}
};

// Lets them through again for a wait during which nothing is half-written:
// one that is pending, or arrives, takes its action at once. Where none are
// held it changes nothing.
class SignalsLetThrough : private HeldSignalMask {
 public:
  SignalsLetThrough() : HeldSignalMask(SIG_UNBLOCK) {}
};

// Makes a write beyond the file-size limit fail with EFBIG, handled like any
// other failed write, instead of ending the process mid-change.
void IgnoreFileSizeSignal();
