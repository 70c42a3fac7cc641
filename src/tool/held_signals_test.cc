#include "tool/held_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <iostream>
#include <string>
#include <vector>

#include "testing/spawn.h"

namespace {

// How a child that sends itself `nSignal` ends: while it holds the signals
// it exits with 0 if the signal waited; after it lets them go, the signal
// takes its default action.
int StatusAfterSendingWhileHeld(int nSignal, bool bReleaseAfter) {
  const pid_t nPid = ::fork();
  if (nPid == 0) {
    // The default action, as the tool has it: a sanitizer's runtime would
    // otherwise catch the fault signals itself.
    ::signal(nSignal, SIG_DFL);
    {
      const HeldSignals held;
      ::kill(::getpid(), nSignal);
      if (!bReleaseAfter) ::_exit(0);
    }
    ::_exit(0);
  }
  int nStatus = 0;
  ::waitpid(nPid, &nStatus, 0);
  return nStatus;
}

std::string Name(int nSignal) {
  const char* pszName = ::sigabbrev_np(nSignal);
  return pszName != nullptr ? pszName : "signal " + std::to_string(nSignal);
}

TEST(HeldSignals, AsynchronousSignalsWaitFaultsDoNot) {
  std::vector<int> held = {SIGHUP,  SIGINT,  SIGQUIT,   SIGTERM, SIGPIPE, SIGUSR1, SIGUSR2,
                           SIGALRM, SIGXCPU, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR};
#ifdef SIGSTKFLT
  held.push_back(SIGSTKFLT);
#endif
  // The real-time signals, the two the C library keeps for itself included.
  for (int nSignal = 32; nSignal < NSIG; ++nSignal) held.push_back(nSignal);
  for (const int nSignal : held) {
    SCOPED_TRACE(Name(nSignal));
    if (kvtest::IsIgnoredHere(nSignal)) {
      std::cout << Name(nSignal) << " skipped: ignored since this test started\n";
      continue;
    }
    const int nWaited = StatusAfterSendingWhileHeld(nSignal, false);
    EXPECT_TRUE(WIFEXITED(nWaited) && WEXITSTATUS(nWaited) == 0) << "not held: " << nWaited;
    const int nReleased = StatusAfterSendingWhileHeld(nSignal, true);
    EXPECT_TRUE(WIFSIGNALED(nReleased) && WTERMSIG(nReleased) == nSignal) << nReleased;
  }
  for (const int nSignal : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP, SIGSYS, SIGABRT}) {
    SCOPED_TRACE(Name(nSignal));
    const int nStatus = StatusAfterSendingWhileHeld(nSignal, false);
    EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == nSignal) << "held: " << nStatus;
  }
}

TEST(HeldSignals, LettingThroughEndsTheWaitAndTheMaskComesBack) {
  const pid_t nPid = ::fork();
  if (nPid == 0) {
    const HeldSignals held;
    ::kill(::getpid(), SIGRTMIN + 3);
    {
      const SignalsLetThrough waiting;  // the pending signal acts here
      ::_exit(0);
    }
  }
  int nStatus = 0;
  ::waitpid(nPid, &nStatus, 0);
  EXPECT_TRUE(WIFSIGNALED(nStatus) && WTERMSIG(nStatus) == SIGRTMIN + 3) << nStatus;

  // Nothing stays blocked once the objects are gone.
  {
    const HeldSignals held;
    const SignalsLetThrough waiting;
  }
  sigset_t blocked;
  ASSERT_EQ(::sigprocmask(SIG_BLOCK, nullptr, &blocked), 0);
  EXPECT_EQ(::sigismember(&blocked, SIGTERM), 0);
  EXPECT_EQ(::sigismember(&blocked, SIGRTMAX), 0);
}

}  // namespace
