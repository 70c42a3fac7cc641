#include "tool/command_line.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr RunKind kListing = RunKind::kListing;
constexpr RunKind kRewrite = RunKind::kRewrite;
constexpr RunKind kDryRun = RunKind::kDryRun;
constexpr RunKind kShow = RunKind::kShow;
constexpr RunKind kShowJson = RunKind::kShowJson;
constexpr RunKind kComplete = RunKind::kComplete;
constexpr RunKind kHelp = RunKind::kHelp;
constexpr RunKind kVersion = RunKind::kVersion;
constexpr RunKind kBadCount = RunKind::kBadCount;

TEST(ReadCommandLine, EachListHasOneMeaning) {
  static const struct {
    std::vector<const char*> args;  // after argument zero
    RunKind kind;
    const char* rcPath;  // null: the model's own
    const char* option;  // null: none
    int nPairsFrom;      // the argument ApplyCommandParameters sees as argv[1]; 0: none
  } cases[] = {
      {{}, kListing, nullptr, nullptr, 0},
      // Pairs: the last "-rcfile" with a value after it names the file.
      {{"-md", "Plain"}, kRewrite, nullptr, nullptr, 1},
      {{"-rcfile", "a", "-md", "Plain"}, kRewrite, "a", nullptr, 1},
      {{"-rcfile", "a", "-rcfile", "b"}, kRewrite, "b", nullptr, 1},
      {{"-md", "-rcfile", "-rcfile", "c"}, kRewrite, "c", nullptr, 1},
      {{"-md"}, kBadCount, nullptr, nullptr, 0},
      {{"-rcfile", "a", "-md"}, kBadCount, "a", nullptr, 0},
      {{"-md", "Plain", "-rcfile"}, kBadCount, nullptr, nullptr, 0},
      // "--dry-run" and whole pairs, the rc file found as for a rewrite.
      {{"--dry-run"}, kDryRun, nullptr, nullptr, 2},
      {{"--dry-run", "-md", "Plain"}, kDryRun, nullptr, nullptr, 2},
      {{"--dry-run", "-rcfile", "a", "-md", "Plain"}, kDryRun, "a", nullptr, 2},
      {{"--dry-run", "-md", "-rcfile", "-rcfile", "b"}, kDryRun, "b", nullptr, 2},
      // Other lists holding the word stay pairs.
      {{"--dry-run", "-md"}, kRewrite, nullptr, nullptr, 1},
      {{"-md", "--dry-run"}, kRewrite, nullptr, nullptr, 1},
      {{"-rcfile", "a", "--dry-run"}, kBadCount, "a", nullptr, 0},
      {{"--dry-run", "--dry-run", "-md", "Plain"}, kRewrite, nullptr, nullptr, 1},
      {{"--dry-run", "--dry-run", "-md"}, kDryRun, nullptr, nullptr, 2},
      // The read-only actions, with one "-rcfile PATH" before or after.
      {{"--show"}, kShow, nullptr, nullptr, 0},
      {{"--show", "--json"}, kShowJson, nullptr, nullptr, 0},
      {{"-rcfile", "p.rc", "--show"}, kShow, "p.rc", nullptr, 0},
      {{"--show", "-rcfile", "p.rc"}, kShow, "p.rc", nullptr, 0},
      {{"-rcfile", "p.rc", "--show", "--json"}, kShowJson, "p.rc", nullptr, 0},
      {{"--show", "--json", "-rcfile", "p.rc"}, kShowJson, "p.rc", nullptr, 0},
      {{"--complete", "-md"}, kComplete, nullptr, "-md", 0},
      {{"-rcfile", "p.rc", "--complete", "-brit"}, kComplete, "p.rc", "-brit", 0},
      {{"--complete", "-md", "-rcfile", "p.rc"}, kComplete, "p.rc", "-md", 0},
      {{"-rcfile", "--show", "--show"}, kShow, "--show", nullptr, 0},  // the path may be any word
      // Everything else is pairs, whole or not.
      {{"-rcfile", "--show"}, kRewrite, "--show", nullptr, 1},
      {{"-md", "--show"}, kRewrite, nullptr, nullptr, 1},
      {{"--show", "--show"}, kRewrite, nullptr, nullptr, 1},
      {{"--json", "--show"}, kRewrite, nullptr, nullptr, 1},
      {{"--show", "--json", "--json"}, kBadCount, nullptr, nullptr, 0},
      {{"--show", "-md", "Plain"}, kBadCount, nullptr, nullptr, 0},
      {{"-rcfile", "a", "-rcfile", "b", "--show"}, kBadCount, "b", nullptr, 0},
      {{"-rcfile", "a", "--show", "-rcfile", "b"}, kBadCount, "a", nullptr, 0},
      {{"--complete"}, kBadCount, nullptr, nullptr, 0},
      {{"--complete", "-md", "-brit"}, kBadCount, nullptr, nullptr, 0},
      // Help and version only alone.
      {{"--help"}, kHelp, nullptr, nullptr, 0},
      {{"--version"}, kVersion, nullptr, nullptr, 0},
      {{"--help", "--version"}, kRewrite, nullptr, nullptr, 1},
      {{"--show", "--help"}, kRewrite, nullptr, nullptr, 1},
  };
  for (const auto& c : cases) {
    std::vector<const char*> argv{"kvinkjetopt_kx100"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string trace;
    for (const char* arg : argv) trace.append(arg).append(" ");
    SCOPED_TRACE(trace);
    const CommandLine line = ReadCommandLine(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(line.kind, c.kind);
    EXPECT_STREQ(line.pszRcPath, c.rcPath);
    EXPECT_STREQ(line.pszOption, c.option);
    EXPECT_EQ(line.model, "kx100");
    EXPECT_TRUE(line.bModelFits);
    if (c.nPairsFrom == 0) {
      EXPECT_EQ(line.ppszPairArgv, nullptr);
    } else {
      // The pairs, as ApplyCommandParameters reads them from argv[1] on.
      EXPECT_EQ(line.ppszPairArgv, argv.data() + c.nPairsFrom - 1);
      EXPECT_EQ(line.nPairArgc, static_cast<int>(argv.size()) - c.nPairsFrom + 1);
      EXPECT_EQ(line.nPairArgc % 2, 1);
    }
  }
}

TEST(ReadCommandLine, ModelIsWhatFollowsThePrefixInTheLastComponent) {
  const std::string longest(31, 'm');
  static const struct {
    std::string argv0;
    bool bFits;
    std::string model;
  } cases[] = {
      {"kvinkjetopt_kx100", true, "kx100"},
      {"./kvinkjetopt_kx100", true, "kx100"},
      {"/usr/bin/kvinkjetopt_kx100", true, "kx100"},
      {"kvinkjetopt_", true, ""},
      {"kvinkjetopt", false, ""},
      {"/very/long/path/kvinkjet", false, ""},
      {"", false, ""},
      {"kvinkjetopt_" + longest, true, longest},
      {"kvinkjetopt_" + longest + "x", false, ""},
      // The prefix is skipped unread, as whatever it holds.
      {"xxxxxxxxxxxxkx100", true, "kx100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argv0);
    const char* argv[] = {c.argv0.c_str(), "--help"};
    const CommandLine line = ReadCommandLine(2, argv);
    EXPECT_EQ(line.kind, kHelp);  // under any name
    EXPECT_EQ(line.bModelFits, c.bFits);
    if (c.bFits) {
      EXPECT_EQ(line.model, c.model);
    }
  }
}

}  // namespace
