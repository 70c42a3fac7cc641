#include "packaging/completion_script.h"

#include <gtest/gtest.h>

#include <string_view>
#include <vector>

namespace {

constexpr char kProgram[] = "/usr/libexec/kvinkjetopt/kvinkjetopt";

// Model names come from the build configuration and end up unquoted in a
// script that every interactive shell sources: anything that is not a plain
// word is refused. So is a program that is not named by an absolute path,
// which would be looked up from wherever the shell stands.
TEST(CompletionScript, RefusesNamesThatAreNotPlainWords) {
  static const struct {
    const char* pszPrefix;
    const char* pszCommand;
    const char* pszProgram;
    bool bOk;
  } cases[] = {
      {"kvinkjetopt_", "kvinkjetopt_kx100", kProgram, true},
      {"kvinkjetopt_", "kvinkjetopt_kx-1.0+b", kProgram, true},
      {"kvinkjetopt_", "kvinkjetopt_a;rm", kProgram, false},
      {"kvinkjetopt_", "kvinkjetopt_$(id)", kProgram, false},
      {"kvinkjetopt_", "kvinkjetopt_a b", kProgram, false},
      {"kvinkjetopt_", "kvinkjetopt_'x", kProgram, false},
      {"kvinkjetopt_", "", kProgram, false},
      {"kv'injetopt", "kvinkjetopt_kx100", kProgram, false},
      {"", "kvinkjetopt_kx100", kProgram, false},
      {"kvinkjetopt_", "kvinkjetopt_kx100", "/opt/it's $(id)/kvinkjetopt", true},
      {"kvinkjetopt_", "kvinkjetopt_kx100", "libexec/kvinkjetopt/kvinkjetopt", false},
      {"kvinkjetopt_", "kvinkjetopt_kx100", "kvinkjetopt", false},
      {"kvinkjetopt_", "kvinkjetopt_kx100", "", false},
  };
  for (const auto& c : cases) {
    const std::vector<std::string_view> commands{c.pszCommand};
    EXPECT_EQ(CompletionValues(g_RcInfo, c.pszPrefix, c.pszProgram, commands).has_value(), c.bOk)
        << c.pszPrefix << " " << c.pszCommand << " " << c.pszProgram;
  }
}

// The program's path is the admin's install prefix: any character may stand
// in it, and bash must take it as one word, expanding nothing.
TEST(CompletionScript, QuotesTheProgramPath) {
  static const struct {
    const char* pszPath;
    const char* pszQuoted;
  } cases[] = {
      {"/usr/libexec/kvinkjetopt/kvinkjetopt", "'/usr/libexec/kvinkjetopt/kvinkjetopt'"},
      {"/opt/a b/$(id)/`id`/\"$HOME\"/x", "'/opt/a b/$(id)/`id`/\"$HOME\"/x'"},
      {"/it's/''", "'/it'\\''s/'\\'''\\'''"},
      {"relative/x", ""},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QuotedProgramPath(c.pszPath), c.pszQuoted) << c.pszPath;
  }
}

}  // namespace
