// Test support: runs a program as a child process with a chosen argument
// zero and collects what it printed and how it ended.
#pragma once

#include <atomic>
#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

struct SpawnOptions {
  std::filesystem::path workDir;  // empty: the test's own working directory
  long nFileSizeLimit = -1;       // bytes per written file (RLIMIT_FSIZE); -1: none
  // With a limit, SIGXFSZ is ignored so that a write past it fails with
  // EFBIG; true keeps the default action, as a caller's shell would.
  bool bKeepFileSizeSignal = false;
  std::filesystem::path stdoutFile;  // empty: standard output is collected
  // >= 0: the child reads one byte from this descriptor before it starts the
  // program, so that several children can be released at once.
  int nGateFd = -1;
  // >= 0: the child runs as this user and group, without supplementary
  // groups (the caller must be root).
  int nUid = -1;
  int nGid = -1;
  // Not null: receives the child's process id once it is started, so that
  // another thread can signal it while Spawn waits.
  std::atomic<int>* pPid = nullptr;
};

struct SpawnResult {
  int nExitStatus = -1;  // the exit status, or 128 + signal number
  std::string out;       // everything written to standard output, if collected
  std::string err;       // everything written to standard error
};

// The full path of `name` found in PATH or the usual system folders; empty
// when there is none.
std::filesystem::path FindProgram(const std::string& name);

// Whether this process ignores `nSignal`, as its parent may have left it
// (GNU make starts its children with signals 32 and 33 ignored, which the
// C library will not reset): a child started from here cannot be ended by it.
bool IsIgnoredHere(int nSignal);

// Runs `program` with `args` as its whole argument vector (args[0] is the
// argument zero it sees, which need not name the program). Fails the test
// when the child cannot be started.
SpawnResult Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const SpawnOptions& options = {});

// Runs `program` with `args` under `strace` with `straceArgs` before the
// program. LeakSanitizer cannot work under ptrace, so it is off for the
// traced program.
SpawnResult SpawnTraced(const std::filesystem::path& strace,
                        const std::vector<std::string>& straceArgs,
                        const std::filesystem::path& program, const std::vector<std::string>& args,
                        const SpawnOptions& options = {});

}  // namespace kvtest
