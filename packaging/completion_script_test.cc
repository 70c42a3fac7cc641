#include "packaging/completion_script.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

struct Written {
  bool bOk;
  std::string text;
};

Written Complete(std::string_view prefix, std::vector<std::string_view> commands) {
  char* pBuf = nullptr;
  size_t nSize = 0;
  std::FILE* pFile = open_memstream(&pBuf, &nSize);
  EXPECT_NE(pFile, nullptr);
  const bool bOk = WriteCompletionScript(pFile, g_RcInfo, prefix, commands);
  std::fclose(pFile);
  Written written{bOk, std::string(pBuf, nSize)};
  std::free(pBuf);
  return written;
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
