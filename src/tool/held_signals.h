// Keeps the signals that others send from cutting a run short while it has
// files half-way through a change.
//
// Every signal whose default action ends the process falls in one of three
// groups (the table in held_signals.cc names each):
//   held     asynchronous signals, which someone else sends: SIGHUP, SIGINT,
//            SIGQUIT, SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM, SIGXCPU,
//            SIGVTALRM, SIGPROF, SIGIO, SIGPWR, SIGSTKFLT and the real-time
//            signals 32 to 64 (32 and 33 included, which the C library keeps
//            for itself and will not block: the mask is set by the system
//            call directly).
//   ignored  SIGXFSZ, for the whole run: a write past the file-size limit
//            then fails with EFBIG, as any failed write does.
//   not held the faults SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS and
//            SIGABRT, even when sent with kill: a fault that is held cannot
//            be handled and would end the process anyway. SIGKILL and
//            SIGSTOP cannot be held. What these leave, the next locked run
//            removes.
#pragma once

#include <signal.h>

#include <array>

// The held signals blocked (SIG_BLOCK) or let through (SIG_UNBLOCK) for
// the object's lifetime; the previous mask comes back on destruction.
class HeldSignalMask {
 public:
  HeldSignalMask(const HeldSignalMask&) = delete;
  HeldSignalMask& operator=(const HeldSignalMask&) = delete;

  // The highest signal number, and a mask as the kernel takes it: bit
  // n - 1 for signal n, in words of unsigned long.
  static constexpr int kLastSignal = NSIG - 1;
  static constexpr int kWordBits = 8 * sizeof(unsigned long);
  using KernelMask = std::array<unsigned long, (kLastSignal + kWordBits - 1) / kWordBits>;

 protected:
  explicit HeldSignalMask(int nHow);
  ~HeldSignalMask();

 private:
  KernelMask previous_{};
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
