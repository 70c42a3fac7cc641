// Test support: the system calls of a traced run, read back from what
// `strace -f -y -xx` wrote, so that a test can replay them. Every string
// is printed in hexadecimal there (-xx), descriptors with their paths
// (-y), so nothing in a name or in written data can be mistaken for the
// trace's own punctuation.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvtest {

// The options that make strace print a trace these functions read, to go
// before "-o FILE" and the call filter.
inline constexpr const char* kReplayableTraceOptions[] = {"-f", "-y", "-xx", "-s", "1048576"};

// One system call of a trace.
struct TracedSyscall {
  size_t nLine = 0;               // 1-based line of the trace
  std::string name;               // "openat"
  std::vector<std::string> args;  // the arguments as printed, split at top-level commas
  long long nResult = 0;          // the return value (-1 for a failure)
  std::string errorName;          // "ENOENT" for a failure; empty otherwise
  std::string resultPath;         // the path strace shows for a returned descriptor
  // strace made the result up (inject=...): the kernel never ran the call.
  bool bInjected = false;
  std::string text;  // the line with its strings decoded, for messages
};

// The calls of a whole trace, in order; signal and exit lines are left out.
// nullopt, with the line and why in *pError, when a line cannot be read
// (a call split by another thread's, say).
std::optional<std::vector<TracedSyscall>> ParseStraceOutput(std::string_view trace,
                                                            std::string* pError);

// The bytes of a string argument ("\x2f\x6f"); nullopt when `arg` is no
// string or strace cut it short ("..." after it).
std::optional<std::string> StringArg(std::string_view arg);

// A descriptor argument as -y prints it: "3</a/b>", "AT_FDCWD</cwd>", or
// a bare number. nFd is -100 for AT_FDCWD; path is empty where strace gave
// none.
struct FdArg {
  int nFd = -1;
  std::string path;
};
std::optional<FdArg> FdArgOf(std::string_view arg);

// A number argument: decimal, octal (leading 0) or hexadecimal (0x).
std::optional<long long> NumberArg(std::string_view arg);

// Whether `flag` is one of the '|'-separated names of `arg`
// ("O_WRONLY|O_CREAT" has "O_CREAT").
bool HasFlag(std::string_view arg, std::string_view flag);

}  // namespace kvtest
