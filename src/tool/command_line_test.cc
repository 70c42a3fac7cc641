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
constexpr RunKind kPrintRc = RunKind::kPrintRc;
constexpr RunKind kComplete = RunKind::kComplete;
constexpr RunKind kHelp = RunKind::kHelp;
constexpr RunKind kVersion = RunKind::kVersion;
constexpr RunKind kBadCount = RunKind::kBadCount;

TEST(ReadCommandLine, EachListHasOneMeaning) {
  using Pairs = std::vector<std::string>;  // "option value", as they are applied
  static const struct {
    std::vector<const char*> args;  // after argument zero
    RunKind kind;
    const char* rcPath;  // null: the model's own
    const char* option;  // null: none
    Pairs pairs;
  } cases[] = {
      {{}, kListing, nullptr, nullptr, {}},
      // Pairs: the last "-rcfile" with a value after it names the file; the
      // "-rcfile" pairs are not applied, but one right after a skipped one
      // is, and is refused; one at the end ends the list.
      {{"-md", "Plain"}, kRewrite, nullptr, nullptr, {"-md Plain"}},
      {{"-md", "Plain", "-reso", "Photo"},
       kRewrite,
       nullptr,
       nullptr,
       {"-md Plain", "-reso Photo"}},
      {{"-brit", "-5", "-cont", "10"}, kRewrite, nullptr, nullptr, {"-brit -5", "-cont 10"}},
      {{"-rcfile", "a", "-md", "Plain"}, kRewrite, "a", nullptr, {"-md Plain"}},
      {{"-rcfile", "a"}, kRewrite, "a", nullptr, {}},
      {{"-md", "Plain", "-rcfile", "a"}, kRewrite, "a", nullptr, {"-md Plain"}},
      {{"-rcfile", "a", "-pt", "A4", "-rcfile", "b"}, kRewrite, "b", nullptr, {"-pt A4"}},
      {{"-rcfile", "a", "-rcfile", "b"}, kRewrite, "b", nullptr, {"-rcfile b"}},
      {{"-rcfile", "a", "-rcfile", "b", "-md", "Plain"},
       kRewrite,
       "b",
       nullptr,
       {"-rcfile b", "-md Plain"}},
      {{"-md", "-rcfile", "-rcfile", "c"}, kRewrite, "c", nullptr, {"-md -rcfile"}},
      {{"-md"}, kBadCount, nullptr, nullptr, {}},
      {{"-rcfile", "a", "-md"}, kBadCount, "a", nullptr, {}},
      {{"-md", "Plain", "-rcfile"}, kBadCount, nullptr, nullptr, {}},
      // "--dry-run" and whole pairs, the rc file found as for a rewrite.
      {{"--dry-run"}, kDryRun, nullptr, nullptr, {}},
      {{"--dry-run", "-md", "Glossy", "-brit", "10"},
       kDryRun,
       nullptr,
       nullptr,
       {"-md Glossy", "-brit 10"}},
      {{"--dry-run", "-rcfile", "a"}, kDryRun, "a", nullptr, {}},
      {{"--dry-run", "-rcfile", "a", "-md", "Plain"}, kDryRun, "a", nullptr, {"-md Plain"}},
      {{"--dry-run", "-md", "-rcfile", "-rcfile", "b"}, kDryRun, "b", nullptr, {"-md -rcfile"}},
      {{"--dry-run", "-rcfile", "a", "-rcfile", "b"}, kDryRun, "b", nullptr, {"-rcfile b"}},
      // Other lists holding the word stay pairs.
      {{"--dry-run", "-md"}, kRewrite, nullptr, nullptr, {"--dry-run -md"}},
      {{"-md", "--dry-run"}, kRewrite, nullptr, nullptr, {"-md --dry-run"}},
      {{"-rcfile", "a", "--dry-run"}, kBadCount, "a", nullptr, {}},
      {{"--dry-run", "--dry-run", "-md", "Plain"},
       kRewrite,
       nullptr,
       nullptr,
       {"--dry-run --dry-run", "-md Plain"}},
      {{"--dry-run", "--dry-run", "-md"}, kDryRun, nullptr, nullptr, {"--dry-run -md"}},
      // The read-only actions, with one "-rcfile PATH" before or after.
      {{"--show"}, kShow, nullptr, nullptr, {}},
      {{"--show", "--json"}, kShowJson, nullptr, nullptr, {}},
      {{"-rcfile", "p.rc", "--show"}, kShow, "p.rc", nullptr, {}},
      {{"--show", "-rcfile", "p.rc"}, kShow, "p.rc", nullptr, {}},
      {{"-rcfile", "p.rc", "--show", "--json"}, kShowJson, "p.rc", nullptr, {}},
      {{"--show", "--json", "-rcfile", "p.rc"}, kShowJson, "p.rc", nullptr, {}},
      {{"--print-rc"}, kPrintRc, nullptr, nullptr, {}},
      {{"-rcfile", "p.rc", "--print-rc"}, kPrintRc, "p.rc", nullptr, {}},
      {{"--print-rc", "-rcfile", "p.rc"}, kPrintRc, "p.rc", nullptr, {}},
      {{"--complete", "-md"}, kComplete, nullptr, "-md", {}},
      {{"-rcfile", "p.rc", "--complete", "-brit"}, kComplete, "p.rc", "-brit", {}},
      {{"--complete", "-md", "-rcfile", "p.rc"}, kComplete, "p.rc", "-md", {}},
      {{"-rcfile", "--show", "--show"}, kShow, "--show", nullptr, {}},  // the path may be any word
      // Everything else is pairs, whole or not.
      {{"-rcfile", "--show"}, kRewrite, "--show", nullptr, {}},
      {{"-md", "--show"}, kRewrite, nullptr, nullptr, {"-md --show"}},
      {{"--show", "--show"}, kRewrite, nullptr, nullptr, {"--show --show"}},
      {{"--json", "--show"}, kRewrite, nullptr, nullptr, {"--json --show"}},
      {{"--show", "--json", "--json"}, kBadCount, nullptr, nullptr, {}},
      {{"--show", "-md", "Plain"}, kBadCount, nullptr, nullptr, {}},
      {{"-rcfile", "a", "-rcfile", "b", "--show"}, kBadCount, "b", nullptr, {}},
      {{"-rcfile", "a", "--show", "-rcfile", "b"}, kBadCount, "a", nullptr, {}},
      {{"--complete"}, kBadCount, nullptr, nullptr, {}},
      {{"--complete", "-md", "-brit"}, kBadCount, nullptr, nullptr, {}},
      // The completion's question: a word number within the words after it.
      {{"--complete-line", "2", "-md", ""}, RunKind::kCompleteLine, nullptr, nullptr, {}},
      {{"--complete-line", "0", "-md", "x"},
       kRewrite,
       nullptr,
       nullptr,
       {"--complete-line 0", "-md x"}},
      {{"--complete-line", "3", "-md", ""},
       kRewrite,
       nullptr,
       nullptr,
       {"--complete-line 3", "-md "}},
      // Help and version only alone.
      {{"--help"}, kHelp, nullptr, nullptr, {}},
      {{"--version"}, kVersion, nullptr, nullptr, {}},
      {{"--help", "--version"}, kRewrite, nullptr, nullptr, {"--help --version"}},
      {{"--show", "--help"}, kRewrite, nullptr, nullptr, {"--show --help"}},
      {{"--print-rc", "--json"}, kRewrite, nullptr, nullptr, {"--print-rc --json"}},
      {{"--print-rc", "a", "b"}, kBadCount, nullptr, nullptr, {}},
      {{"-rcfile", "a", "--print-rc", "-rcfile", "b"}, kBadCount, "a", nullptr, {}},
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
    Pairs pairs;
    for (const OptionPair& pair : line.pairs) {
      pairs.push_back(std::string(pair.pszOption) + " " + pair.pszValue);
    }
    EXPECT_EQ(pairs, c.pairs);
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

// What CompleteAt says, in one line: the words, then "+options", "+files"
// and "value(OPTION in RCPATH)" where it asks for them.
std::string Rendered(const Completion& completion) {
  std::string text;
  for (const std::string_view word : completion.words) text.append(word).append(" ");
  if (completion.bOptions) text += "+options ";
  if (completion.bFiles) text += "+files ";
  if (completion.pszValueOf != nullptr) {
    text.append("value(").append(completion.pszValueOf).append(" in ");
    text.append(completion.pszRcPath != nullptr ? completion.pszRcPath : "default").append(") ");
  }
  return text;
}

TEST(CompleteAt, EachPositionOffersWhatTheFormsAllowThere) {
  static const struct {
    std::vector<const char*> words;  // "^" marks the word at the cursor
    const char* expected;
  } cases[] = {
      {{"^"}, "--dry-run --help --print-rc --show --version -rcfile +options "},
      // Pairs: options at even positions, values after them.
      {{"-md", "^"}, "value(-md in default) "},
      {{"-md", "Plain", "^"}, "-rcfile +options "},
      {{"-rcfile", "^"}, "+files "},
      {{"-rcfile", "x", "^"}, "--print-rc --show -rcfile +options "},
      {{"-md", "Plain", "-rcfile", "^"}, "+files "},
      {{"-rcfile", "a", "-md", "Plain", "-rcfile", "b", "-brit", "^"}, "value(-brit in b) "},
      // The cursor's own pair does not name the rc file; one after it does.
      {{"-brit", "^", "-rcfile", "b"}, "value(-brit in b) "},
      {{"-rcfile", "^", "-brit", "1"}, "+files "},
      {{"-nosuch", "^"}, "value(-nosuch in default) "},
      // After --dry-run the pairs start one later.
      {{"--dry-run", "^"}, "-rcfile +options "},
      {{"--dry-run", "-md", "^"}, "value(-md in default) "},
      {{"--dry-run", "-rcfile", "x", "-red", "^"}, "value(-red in x) "},
      {{"--dry-run", "-rcfile", "x", "^"}, "-rcfile +options "},
      // The read-only actions and their -rcfile pair.
      {{"--show", "^"}, "--json -rcfile "},
      {{"--show", "--json", "^"}, "-rcfile "},
      {{"--show", "-rcfile", "^"}, "+files "},
      {{"--show", "--json", "-rcfile", "x", "^"}, ""},
      {{"--show", "-md", "^"}, ""},
      {{"-rcfile", "x", "--show", "^"}, "--json "},
      {{"-rcfile", "x", "--show", "--json", "^"}, ""},
      {{"--print-rc", "^"}, "-rcfile "},
      {{"--print-rc", "-rcfile", "^"}, "+files "},
      {{"-rcfile", "x", "--print-rc", "^"}, ""},
      {{"--help", "^"}, ""},
      {{"--version", "^"}, ""},
      // --complete is asked, not typed: it is never offered, but completed.
      {{"--complete", "^"}, "+options "},
      {{"--complete", "-md", "^"}, "-rcfile "},
      {{"--complete", "-md", "-rcfile", "^"}, "+files "},
  };
  for (const auto& c : cases) {
    std::vector<const char*> words;
    size_t nCursor = 0;
    std::string trace;
    for (const char* pszWord : c.words) {
      if (std::string_view(pszWord) == "^") nCursor = words.size();
      words.push_back(std::string_view(pszWord) == "^" ? "" : pszWord);
      trace.append(pszWord).append(" ");
    }
    SCOPED_TRACE(trace);
    EXPECT_EQ(Rendered(CompleteAt(words, nCursor)), c.expected);
  }
}

}  // namespace
