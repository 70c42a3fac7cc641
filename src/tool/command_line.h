// The command line of one run: what the argument list asks for and what it
// names. Every rule about the argument list lives here; the driver only
// dispatches on the result.
#pragma once

#include <string_view>

// The first word of a dry run, followed by whole option/value pairs: the
// rewrite they ask for is checked and printed, not made.
inline constexpr char kDryRunWord[] = "--dry-run";

enum class RunKind {
  kListing,   // no arguments: the usage listing
  kRewrite,   // whole option/value pairs: check them, then rewrite
  kDryRun,    // "--dry-run" and whole pairs: check them, print the rewrite
  kShow,      // "--show"
  kShowJson,  // "--show --json"
  kComplete,  // "--complete OPTION": what may follow OPTION
  kHelp,      // "--help", under any name
  kVersion,   // "--version", under any name
  kBadCount,  // the arguments after the name are not whole pairs
};

struct CommandLine {
  RunKind kind = RunKind::kListing;
  // What follows the tool's prefix in the last path component of the
  // invocation name; valid only with bModelFits.
  std::string_view model;
  // False when that component is shorter than the prefix, or the model too
  // long for the settings record: the run is refused with code 2.
  bool bModelFits = false;
  // The rc file the run names with "-rcfile", or null for the model's own.
  const char* pszRcPath = nullptr;
  // kComplete: the option whose values are asked for.
  const char* pszOption = nullptr;
  // kRewrite and kDryRun: the pairs as ApplyCommandParameters takes them,
  // from ppszPairArgv[1] on; nPairArgc is odd.
  int nPairArgc = 0;
  const char* const* ppszPairArgv = nullptr;
};

// Reads the process arguments (argc >= 1, argv[0] the invocation name).
// The exact lists "--show", "--show --json" and "--complete OPTION" (each
// with one "-rcfile PATH" pair before or after it, or none), "--dry-run"
// followed by whole pairs, and "--help" or "--version" alone are actions;
// any other list is option/value pairs, whose last "-rcfile" at an option
// position with a value after it names the rc file.
CommandLine ReadCommandLine(int argc, const char* const* argv);
