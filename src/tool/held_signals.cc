#include "tool/held_signals.h"

#include <sys/syscall.h>
#include <unistd.h>

#include <array>

namespace {

enum class Treatment { kHeld, kIgnored, kNotHeld };

// The signals numbered nFirst to nLast, and what a run does with them.
struct SignalRule {
  int nFirst;
  int nLast;
  Treatment treatment;
};

// The real-time signals as the kernel numbers them; the C library keeps the
// first two for its threads and numbers its own SIGRTMIN after them.
constexpr int kFirstRealTimeSignal = 32;

// Every signal whose default action ends the process. The others (SIGCHLD,
// SIGCONT, SIGURG, SIGWINCH, the stop signals) leave nothing half-made.
constexpr std::array kSignalRules{
    SignalRule{SIGHUP, SIGHUP, Treatment::kHeld},
    SignalRule{SIGINT, SIGINT, Treatment::kHeld},
    SignalRule{SIGQUIT, SIGQUIT, Treatment::kHeld},
    SignalRule{SIGTERM, SIGTERM, Treatment::kHeld},
    SignalRule{SIGPIPE, SIGPIPE, Treatment::kHeld},
    SignalRule{SIGUSR1, SIGUSR1, Treatment::kHeld},
    SignalRule{SIGUSR2, SIGUSR2, Treatment::kHeld},
    SignalRule{SIGALRM, SIGALRM, Treatment::kHeld},
    SignalRule{SIGXCPU, SIGXCPU, Treatment::kHeld},
    SignalRule{SIGVTALRM, SIGVTALRM, Treatment::kHeld},
    SignalRule{SIGPROF, SIGPROF, Treatment::kHeld},
    SignalRule{SIGIO, SIGIO, Treatment::kHeld},
    SignalRule{SIGPWR, SIGPWR, Treatment::kHeld},
#ifdef SIGSTKFLT  // not on every architecture
    SignalRule{SIGSTKFLT, SIGSTKFLT, Treatment::kHeld},
#endif
    SignalRule{kFirstRealTimeSignal, HeldSignalMask::kLastSignal, Treatment::kHeld},
    SignalRule{SIGXFSZ, SIGXFSZ, Treatment::kIgnored},
    SignalRule{SIGSEGV, SIGSEGV, Treatment::kNotHeld},
    SignalRule{SIGBUS, SIGBUS, Treatment::kNotHeld},
    SignalRule{SIGILL, SIGILL, Treatment::kNotHeld},
    SignalRule{SIGFPE, SIGFPE, Treatment::kNotHeld},
    SignalRule{SIGTRAP, SIGTRAP, Treatment::kNotHeld},
    SignalRule{SIGSYS, SIGSYS, Treatment::kNotHeld},
    SignalRule{SIGABRT, SIGABRT, Treatment::kNotHeld},
    SignalRule{SIGKILL, SIGKILL, Treatment::kNotHeld},
};

HeldSignalMask::KernelMask HeldMask() {
  HeldSignalMask::KernelMask mask{};
  for (const SignalRule& rule : kSignalRules) {
    if (rule.treatment != Treatment::kHeld) continue;
    for (int nSignal = rule.nFirst; nSignal <= rule.nLast; ++nSignal) {
      const int nBit = nSignal - 1;
      mask[static_cast<size_t>(nBit / HeldSignalMask::kWordBits)] |=
          1UL << (nBit % HeldSignalMask::kWordBits);
    }
  }
  return mask;
}

// The C library's sigprocmask leaves out the two signals it keeps; the
// system call itself takes every bit.
bool SetMask(int nHow, const HeldSignalMask::KernelMask* pMask,
             HeldSignalMask::KernelMask* pPrevious) {
  return ::syscall(SYS_rt_sigprocmask, nHow, pMask, pPrevious, sizeof *pMask) == 0;
}

}  // namespace

HeldSignalMask::HeldSignalMask(int nHow) {
  static const KernelMask kHeld = HeldMask();
  bChanged_ = SetMask(nHow, &kHeld, &previous_);
}

HeldSignalMask::~HeldSignalMask() {
  if (bChanged_) SetMask(SIG_SETMASK, &previous_, nullptr);
}

void IgnoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  for (const SignalRule& rule : kSignalRules) {
    if (rule.treatment != Treatment::kIgnored) continue;
    for (int nSignal = rule.nFirst; nSignal <= rule.nLast; ++nSignal) {
      ::sigaction(nSignal, &action, nullptr);
    }
  }
}
