#include "packaging/completion_script.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

// Options and tokens end up unquoted in a script that every interactive
// shell sources: only plain words may go there.
TEST(CompletionScript, PlainShellWords) {
  static const struct {
    const char* pszWord;
    bool bPlain;
  } cases[] = {
      {"kvinkjetopt_kx100", true},
      {"-md", true},
      {"kx-1.0+b", true},
      {"a;rm", false},
      {"$(id)", false},
      {"a b", false},
      {"'x", false},
      {"", false},
      {"a\nb", false},
      {"`id`", false},
      {"~", false},
      {"*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainShellWord(c.pszWord), c.bPlain) << c.pszWord;
  }
}

// The table's part of the completion, for when the program is missing: a
// case arm for each list row with all its tokens, and none for a number.
TEST(CompletionScript, ValuesComeFromTheTable) {
  const auto values = CompletionValues(g_RcInfo);
  ASSERT_TRUE(values.has_value());
  ASSERT_EQ(values->size(), 1u);
  EXPECT_EQ(values->front().name, "KV_TOKEN_TABLE");
  const std::string& table = values->front().text;
  for (int nRow = 0; nRow < g_RcInfo.nParamCount; ++nRow) {
    const Param& param = g_RcInfo.pParams[nRow];
    const std::string arm = std::string("        ") + param.pszOption + ") words='";
    EXPECT_EQ(table.find(arm) != std::string::npos, param.nCount > 0) << param.pszOption;
  }
  EXPECT_NE(table.find("-duplex) words='None DuplexNoTumble DuplexTumble' ;;"), std::string::npos)
      << table;
}

}  // namespace
