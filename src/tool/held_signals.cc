#include "tool/held_signals.h"

#include <array>

namespace {

sigset_t HeldSet() {
  static constexpr std::array kHeld{SIGHUP, SIGINT, SIGQUIT, SIGTERM,
                                    SIGPIPE, SIGUSR1, SIGUSR2, SIGALRM};
  sigset_t held;
  sigemptyset(&held);
  for (const int nSignal : kHeld) sigaddset(&held, nSignal);
  return held;
}

}  // namespace

HeldSignalMask::HeldSignalMask(int nHow) {
  const sigset_t held = HeldSet();
  bChanged_ = ::sigprocmask(nHow, &held, &previous_) == 0;
}

HeldSignalMask::~HeldSignalMask() {
  if (bChanged_) ::sigprocmask(SIG_SETMASK, &previous_, nullptr);
}

void IgnoreFileSizeSignal() {
  struct sigaction action {};
  action.sa_handler = SIG_IGN;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGXFSZ, &action, nullptr);
}
