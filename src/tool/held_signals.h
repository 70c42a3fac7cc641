// Keeps the usual termination signals from cutting a run short while it has
// files half-way through a change.
#pragma once

#include <signal.h>

// Blocks SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2 and
// SIGALRM for its lifetime. On destruction the previous mask comes back, and
// a signal that arrived meanwhile then takes its action, by default ending
// the process.
class HeldSignals {
 public:
  HeldSignals();
  HeldSignals(const HeldSignals&) = delete;
  HeldSignals& operator=(const HeldSignals&) = delete;
  ~HeldSignals();

 private:
  sigset_t previous_{};
  bool bHeld_ = false;
};

// Lets the signals HeldSignals holds through for its lifetime, for a wait
// during which nothing is half-written: one that is pending, or arrives,
// takes its action at once. Where none are held it changes nothing.
class SignalsLetThrough {
 public:
  SignalsLetThrough();
  SignalsLetThrough(const SignalsLetThrough&) = delete;
  SignalsLetThrough& operator=(const SignalsLetThrough&) = delete;
  ~SignalsLetThrough();

 private:
  sigset_t previous_{};
  bool bChanged_ = false;
};

// Makes a write beyond the file-size limit fail with EFBIG, handled like any
// other failed write, instead of ending the process mid-change.
void IgnoreFileSizeSignal();
