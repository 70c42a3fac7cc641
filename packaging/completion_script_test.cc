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
      {"kvinkjetopt_kx100", true}, {"-md", true},     {"kx-1.0+b", true}, {"a;rm", false},
      {"$(id)", false},            {"a b", false},    {"'x", false},      {"", false},
      {"a\nb", false},             {"`id`", false},   {"~", false},       {"*", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(IsPlainShellWord(c.pszWord), c.bPlain) << c.pszWord;
  }
}

// The values name what the template's placeholders stand for, made from the
// table: every option in the list and in the case pattern, a case arm for a
// list row with all its tokens and none for a number.
TEST(CompletionScript, ValuesComeFromTheTable) {
  const auto values = CompletionValues(g_RcInfo);
  ASSERT_TRUE(values.has_value());
  auto value = [&values](std::string_view name) {
    for (const DocValue& v : *values) {
      if (v.name == name) return v.text;
    }
    ADD_FAILURE() << "no value " << name;
    return std::string();
  };
  EXPECT_EQ(value("KV_RCFILE_OPTION"), "-rcfile");
  const std::string options = value("KV_OPTIONS");
  const std::string pattern = value("KV_OPTION_PATTERN");
  for (int nRow = 0; nRow < g_RcInfo.nParamCount; ++nRow) {
    const std::string option = g_RcInfo.pParams[nRow].pszOption;
    EXPECT_NE((" " + options + " ").find(" " + option + " "), std::string::npos) << option;
    EXPECT_NE(("|" + pattern + "|").find("|" + option + "|"), std::string::npos) << option;
  }
  const std::string table = value("KV_TOKEN_TABLE");
  EXPECT_NE(table.find("-duplex) _kvinkjetopt_offer 'None DuplexNoTumble DuplexTumble' ;;"),
            std::string::npos)
      << table;
  EXPECT_EQ(table.find("-brit)"), std::string::npos) << table;
}

}  // namespace
