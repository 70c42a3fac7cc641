#include "packaging/completion_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "testing/memory_stream.h"

namespace {

struct Written {
  bool bOk;
  std::string text;
};

Written Complete(std::string_view prefix, const std::vector<std::string_view>& commands) {
  kvtest::MemoryOutput out;
  const bool bOk = WriteCompletionScript(out.Get(), g_RcInfo, prefix, commands);
  return Written{bOk, out.Text()};
}

// Model names come from the build configuration and end up unquoted in a
// script that every interactive shell sources: anything that is not a plain
// word is refused, and nothing at all is written then.
TEST(CompletionScript, RefusesNamesThatAreNotPlainWords) {
  static const struct {
    const char* pszPrefix;
    const char* pszCommand;
    bool bOk;
  } cases[] = {
      {"kvinkjetopt_", "kvinkjetopt_kx100", true},
      {"kvinkjetopt_", "kvinkjetopt_kx-1.0+b", true},
      {"kvinkjetopt_", "kvinkjetopt_a;rm", false},
      {"kvinkjetopt_", "kvinkjetopt_$(id)", false},
      {"kvinkjetopt_", "kvinkjetopt_a b", false},
      {"kvinkjetopt_", "kvinkjetopt_'x", false},
      {"kvinkjetopt_", "", false},
      {"kv'injetopt", "kvinkjetopt_kx100", false},
      {"", "kvinkjetopt_kx100", false},
  };
  for (const auto& c : cases) {
    const Written written = Complete(c.pszPrefix, {c.pszCommand});
    EXPECT_EQ(written.bOk, c.bOk) << c.pszPrefix << " " << c.pszCommand;
    if (!c.bOk) {
      EXPECT_TRUE(written.text.empty()) << c.pszCommand;
    }
  }
}

}  // namespace
