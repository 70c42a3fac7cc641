/*
 * Runs a program in a child process with its output captured, for tests. Spawn builds every string
 * and the argv before fork, because the child may only make async-signal-safe calls. RunChild
 * rewires stdout and stderr, applies the options in a fixed order and execs. The parent closes the
 * pipes' write ends, drains both until the child closes them, then reaps the child and turns the
 * wait status into an exit code. FindProgram, IsIgnoredHere and SpawnTraced help tests locate
 * tools, check this process's ignored signals and run a program under strace.
 */
#include "testing/spawn.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kvtest {

namespace {

// Reads both pipes until both are closed, so that a child that fills one
// while we wait on the other cannot deadlock.
void Drain(int fdOut, int fdErr, std::string* pOut, std::string* pErr) {
  // Both pipes are polled with no timeout; once one closes, its fd becomes -1, which poll skips.
  std::array<pollfd, 2> fds{{{fdOut, POLLIN, 0}, {fdErr, POLLIN, 0}}};
  std::array<std::string*, 2> sinks{pOut, pErr};
  int nOpen = 2;
  char buf[4096];
  while (nOpen > 0) {
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      ADD_FAILURE() << "poll: " << std::strerror(errno);
      return;
    }
    for (size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      // revents may be POLLHUP with no data left; read then returns 0 and that pipe is closed.
      const ssize_t n = ::read(fds[i].fd, buf, sizeof buf);
      if (n > 0) {
        sinks[i]->append(buf, static_cast<size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        ::close(fds[i].fd);
        fds[i].fd = -1;
        --nOpen;
      }
    }
  }
}

// The child's side of Spawn: only async-signal-safe calls, then the program.
// Exit code 126: the set-up failed; 127: the program could not be started.
[[noreturn]] void RunChild(const std::string& programPath, char* const* argv,
                           const std::string& workDir, const std::string& stdoutFile,
                           const SpawnOptions& options, int nOutFd, int nErrFd) {
  // The write ends carry O_CLOEXEC, but dup2 clears it on the copy, so only stdout and stderr
  // survive exec.
  if (::dup2(nOutFd, STDOUT_FILENO) < 0 || ::dup2(nErrFd, STDERR_FILENO) < 0) _exit(126);
  if (!stdoutFile.empty()) {
    // A stdout file replaces the pipe as stdout, so the captured out text then stays empty.
    const int fd = ::open(stdoutFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0 || ::dup2(fd, STDOUT_FILENO) < 0) _exit(126);
  }
  if (!workDir.empty() && ::chdir(workDir.c_str()) != 0) _exit(126);
  if (options.nFileSizeLimit >= 0) {
    // A write beyond the limit then fails with EFBIG instead of a signal.
    if (!options.bKeepFileSizeSignal) ::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{static_cast<rlim_t>(options.nFileSizeLimit),
                       static_cast<rlim_t>(options.nFileSizeLimit)};
    // Soft and hard limits are both set, so the program cannot raise its own limit.
    if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(126);
  }
  if (options.nUid >= 0) {
    // Groups are dropped before setuid, since after giving up the uid the process could no longer
    // change them.
    if (::setgroups(0, nullptr) != 0 || ::setgid(static_cast<gid_t>(options.nGid)) != 0 ||
        ::setuid(static_cast<uid_t>(options.nUid)) != 0) {
      _exit(126);
    }
  }
  if (options.nGateFd >= 0) {
    char byte = 0;
    ssize_t nRead = 0;
    // Blocks until one byte arrives on the gate; end of file or an error exits 126 instead of
    // running the program.
    while ((nRead = ::read(options.nGateFd, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (nRead != 1) _exit(126);
  }
  ::execv(programPath.c_str(), argv);
  // execv returns only when it failed.
  _exit(127);
}

}  // namespace

SpawnResult Spawn(const std::filesystem::path& program, const std::vector<std::string>& args,
                  const SpawnOptions& options) {
  SpawnResult result;
  // Everything the child needs is prepared before fork: between fork and
  // exec only async-signal-safe calls are allowed.
  const std::string programPath = program.string();
  const std::string workDir = options.workDir.string();
  const std::string stdoutFile = options.stdoutFile.string();
  std::vector<char*> argv;
  argv.reserve(args.size() + 1);
  // execv takes char* const*; it does not write the strings, which stay alive in the child's copy
  // of `args`.
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  int outPipe[2];
  int errPipe[2];
  // Close-on-exec keeps the read ends out of the program; the write ends reach it only through
  // dup2.
  if (::pipe2(outPipe, O_CLOEXEC) != 0 || ::pipe2(errPipe, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return result;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    return result;
  }
  if (pid == 0) {
    RunChild(programPath, argv.data(), workDir, stdoutFile, options, outPipe[1], errPipe[1]);
  }
  // Published before the blocking drain, so whoever holds pPid can reach the child while it runs.
  if (options.pPid != nullptr) options.pPid->store(pid);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  // The parent's write ends are closed just above; otherwise the pipes never reach end of file and
  // Drain never returns.
  Drain(outPipe[0], errPipe[0], &result.out, &result.err);

  int nStatus = 0;
  while (::waitpid(pid, &nStatus, 0) < 0) {
    if (errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << std::strerror(errno);
      return result;
    }
  }
  if (WIFEXITED(nStatus)) {
    result.nExitStatus = WEXITSTATUS(nStatus);
  } else if (WIFSIGNALED(nStatus)) {
    // A death by signal is reported as 128 plus the signal, as shells do; for example, SIGKILL (9)
    // gives 137.
    result.nExitStatus = 128 + WTERMSIG(nStatus);
  }
  return result;
}

std::filesystem::path FindProgram(const std::string& name) {
  // PATH is searched first, then the sbin folders a user's PATH may lack. Empty entries are
  // skipped instead of meaning the current folder, and an empty path means not found.
  std::string dirs = "/usr/sbin:/sbin";
  if (const char* pszPath = std::getenv("PATH")) dirs = std::string(pszPath) + ":" + dirs;
  std::istringstream in(dirs);
  for (std::string dir; std::getline(in, dir, ':');) {
    std::filesystem::path candidate = std::filesystem::path(dir) / name;
    if (!dir.empty() && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return {};
}

bool IsIgnoredHere(int nSignal) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (!line.starts_with("SigIgn:")) continue;
    // The field is a hex mask with bit n-1 set for signal n; for example, SIGPIPE (13) is bit 12.
    // substr(7) drops the tag, and stoull skips the whitespace after it.
    const unsigned long long nMask = std::stoull(line.substr(7), nullptr, 16);
    return nSignal >= 1 && nSignal <= 64 && ((nMask >> (nSignal - 1)) & 1ULL) != 0;
  }
  return false;
}

SpawnResult SpawnTraced(const std::filesystem::path& strace,
                        const std::vector<std::string>& straceArgs,
                        const std::filesystem::path& program, const std::vector<std::string>& args,
                        const SpawnOptions& options) {
  // argv[0] is "strace", and the program path follows strace's own options. -E sets ASAN_OPTIONS
  // only in the traced program's environment.
  std::vector<std::string> argv{"strace", "-qq", "-E", "ASAN_OPTIONS=detect_leaks=0"};
  argv.insert(argv.end(), straceArgs.begin(), straceArgs.end());
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());
  return Spawn(strace, argv, options);
}

}  // namespace kvtest
