#include "check/diagnostic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "testing/memory_stream.h"
#if KV_TESTS_READ_JSON
#include "testing/strict_json.h"
#endif

namespace {

TEST(ShownText, EscapesWhatATerminalWouldActOn) {
  static const struct {
    std::string text;
    const char* pszShown;
  } cases[] = {
      {"Plain", "Plain"},
      {"Plain\r", "Plain\\r"},
      {"a\tb\\c", "a\\tb\\\\c"},
      {std::string("\x1b[2J\x7f", 5), "\\x1b[2J\\x7f"},
      {"Gr\xc3\xbc\xc3\x9f" "e", "Gr\xc3\xbc\xc3\x9f" "e"},  // valid UTF-8 stays
      {"\xff\xc3", "\\xff\\xc3"},                              // stray and cut-off bytes
      {"\xc0\xaf", "\\xc0\\xaf"},                              // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},                     // a surrogate
  };
  for (const auto& c : cases) EXPECT_EQ(ShownText(c.text), c.pszShown) << c.pszShown;
}

TEST(JsonEscaped, KeepsTheOutputValidJson) {
  static const struct {
    std::string text;
    const char* pszEscaped;
  } cases[] = {
      {"say \"hi\"", "say \\\"hi\\\""},
      {"back\\slash", "back\\\\slash"},
      {std::string("\n\r\t\x01\x1f\x7f", 6), "\\n\\r\\t\\u0001\\u001f\\u007f"},
      {"\xe2\x82\xac", "\xe2\x82\xac"},   // the euro sign passes
      {"a\xe9z", "a\\u00e9z"},            // a Latin-1 byte becomes its code point
      {"\xf5\x80", "\\u00f5\\u0080"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonEscaped(c.text), c.pszEscaped) << c.pszEscaped;
}

#if KV_TESTS_READ_JSON
// The tests below read the checker's JSON back with this reader: it must
// refuse what a strict consumer would, repeated member names included.
TEST(JsonTestReader, RefusesMalformedText) {
  for (const char* pszBad :
       {"", "[", "[1,]", "{\"a\" 1}", "{\"a\":1,\"a\":2}", "[\"\x01\"]", "[\"\xff\"]",
        "[\"\\x41\"]", "[\"\\ud800\"]", "[01]", "[1] [2]", "[tru]",
        "[{\"b\":{\"a\":1,\"a\":1}}]"}) {
    EXPECT_TRUE(kvtest::ParseStrictJson(pszBad).is_discarded()) << pszBad;
  }
  const auto value =
      kvtest::ParseStrictJson(" [true, false, null, -1.5e2, \"\\u00e9\\ud83d\\ude00\"] ");
  ASSERT_TRUE(value.is_array());
  ASSERT_EQ(value.size(), 5u);
  EXPECT_EQ(value[0], true);
  EXPECT_EQ(value[1], false);
  EXPECT_TRUE(value[2].is_null());
  EXPECT_EQ(value[3], -150);
  EXPECT_EQ(value[4], "\xc3\xa9\xf0\x9f\x98\x80");
  // Equal names in different objects are no repeat.
  EXPECT_FALSE(kvtest::ParseStrictJson("[{\"a\":{\"a\":1}},{\"a\":2}]").is_discarded());
}

TEST(PrintJson, WritesOneArrayThatReadsBack) {
  const std::vector<Diagnostic> diagnostics = {
      {"dir/kvfunc", 3, Severity::kWarning, "Midea", "key 'Midea' names no parameter"},
      {"we\"ird\\path\x01\xff", 0, Severity::kError, "", "tab\there"},
      {"f", 12, Severity::kNote, "Media", "Media: 'Plain'"},
  };
  kvtest::MemoryOutput out;
  ASSERT_TRUE(PrintJson(out.Get(), diagnostics));
  const std::string text = out.Text();

  const auto parsed = kvtest::ParseStrictJson(text);
  ASSERT_TRUE(parsed.is_array()) << text;
  ASSERT_EQ(parsed.size(), diagnostics.size());
  static const char* const kSeverities[] = {"warning", "error", "note"};
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    const auto& record = parsed[i];
    ASSERT_TRUE(record.is_object());
    ASSERT_EQ(record.size(), 5u);
    EXPECT_EQ(record.at("line"), diagnostics[i].nLine);
    EXPECT_EQ(record.at("severity"), kSeverities[i]);
    EXPECT_EQ(record.at("key"), diagnostics[i].key);
    EXPECT_EQ(record.at("message"), diagnostics[i].message);
  }
  EXPECT_EQ(parsed[0].at("file"), "dir/kvfunc");
  EXPECT_EQ(parsed[1].at("file"), "we\"ird\\path\x01\xc3\xbf");

  kvtest::MemoryOutput empty;
  ASSERT_TRUE(PrintJson(empty.Get(), {}));
  EXPECT_EQ(empty.Text(), "[]\n");
}
#endif

TEST(PrintDiagnostic, CompilerStyleLines) {
  kvtest::MemoryOutput out;
  ASSERT_TRUE(PrintDiagnostic(out.Get(), {"a/rc", 7, Severity::kWarning, "Media", "msg"}));
  ASSERT_TRUE(PrintDiagnostic(out.Get(), {"a/rc", 0, Severity::kNote, "", "whole file"}));
  ASSERT_TRUE(PrintDiagnostic(out.Get(), {"odd\rname", 1, Severity::kError, "", "x"}));
  EXPECT_EQ(out.Text(),
            "a/rc:7: warning: msg\n"
            "a/rc: note: whole file\n"
            "odd\\rname:1: error: x\n");
}

}  // namespace
