/*
 * Checks MatchReadOnlyAction against a table of argument lists, each given without argument zero,
 * with the kind, rc path and option each must yield.
 */
#include "tool/read_only_action.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(MatchReadOnlyAction, OnlyTheWholeListsMatch) {
  // Example: for {"-rcfile", "a", "--show", "-rcfile", "b"} the front pair is taken first, leaving
  // {"--show", "-rcfile", "b"}, which is no bare action. The back pair is then not tried, so the
  // list stays kNone.
  static const struct {
    std::vector<const char*> args;  // after argument zero
    ReadOnlyKind kind;
    const char* rcPath;  // null: none
    const char* option;  // null: none
  } cases[] = {
      {{"--show"}, ReadOnlyKind::kShow, nullptr, nullptr},
      {{"--show", "--json"}, ReadOnlyKind::kShowJson, nullptr, nullptr},
      {{"-rcfile", "p.rc", "--show"}, ReadOnlyKind::kShow, "p.rc", nullptr},
      {{"--show", "-rcfile", "p.rc"}, ReadOnlyKind::kShow, "p.rc", nullptr},
      {{"-rcfile", "p.rc", "--show", "--json"}, ReadOnlyKind::kShowJson, "p.rc", nullptr},
      {{"--show", "--json", "-rcfile", "p.rc"}, ReadOnlyKind::kShowJson, "p.rc", nullptr},
      {{"--complete", "-md"}, ReadOnlyKind::kComplete, nullptr, "-md"},
      {{"-rcfile", "p.rc", "--complete", "-brit"}, ReadOnlyKind::kComplete, "p.rc", "-brit"},
      {{"--complete", "-md", "-rcfile", "p.rc"}, ReadOnlyKind::kComplete, "p.rc", "-md"},
      // The path may be any word, these included.
      {{"-rcfile", "--show", "--show"}, ReadOnlyKind::kShow, "--show", nullptr},
      // Everything else stays a list of option/value pairs.
      {{}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"-rcfile", "--show"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"-md", "--show"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"--show", "--show"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"--json", "--show"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"--show", "--json", "--json"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"--show", "-md", "Plain"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"-rcfile", "a", "-rcfile", "b", "--show"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"-rcfile", "a", "--show", "-rcfile", "b"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"--complete"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"--complete", "-md", "-brit"}, ReadOnlyKind::kNone, nullptr, nullptr},
      {{"--help"}, ReadOnlyKind::kNone, nullptr, nullptr},
  };
  for (const auto& c : cases) {
    // The matcher skips argument zero, so each list gets one in front, as a process receives it.
    std::vector<const char*> argv{"kvinkjetopt_kx100"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    std::string trace;
    // Joins the words with spaces so that a failing case names its whole list.
    for (const char* arg : argv) trace.append(arg).append(" ");
    SCOPED_TRACE(trace);
    const ReadOnlyAction action = MatchReadOnlyAction(static_cast<int>(argv.size()), argv.data());
    EXPECT_EQ(action.kind, c.kind);
    // EXPECT_STREQ counts two nulls as equal, so a null in the table requires the field to stay
    // null.
    EXPECT_STREQ(action.pszRcPath, c.rcPath);
    EXPECT_STREQ(action.pszOption, c.option);
  }
}

}  // namespace
