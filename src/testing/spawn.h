// Test support: runs a program as a child process with a chosen argument
// zero and collects what it printed and how it ended.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace kvtest {

struct SpawnOptions {
  std::filesystem::path workDir;     // empty: the test's own working directory
  long nFileSizeLimit = -1;          // bytes per written file (RLIMIT_FSIZE); -1: none
  std::filesystem::path stdoutFile;  // empty: standard output is collected
};

struct SpawnResult {
  int nExitStatus = -1;  // the exit status, or 128 + signal number
  std::string out;       // everything written to standard output, if collected
  std::string err;       // everything written to standard error
};

// Runs `program` with `args` as its whole argument vector (args[0] is the
// argument zero it sees, which need not name the program). Fails the test
// when the child cannot be started.
SpawnResult Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const SpawnOptions& options = {});

}  // namespace kvtest
