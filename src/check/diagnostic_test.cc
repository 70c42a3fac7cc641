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
      {"Gr\xc3\xbc\xc3\x9f"
       "e",
       "Gr\xc3\xbc\xc3\x9f"
       "e"},                                // valid UTF-8 stays
      {"\xff\xc3", "\\xff\\xc3"},           // stray and cut-off bytes
      {"\xc0\xaf", "\\xc0\\xaf"},           // overlong "/"
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      // C1 controls as characters, distinct from the stray bytes of the
      // same numbers: CSI, OSC (ended by BEL), the range's two ends.
      {"\xc2\x9b"
       "2J",
       "\\u009b2J"},
      {"\xc2\x9d"
       "0;t\x07",
       "\\u009d0;t\\x07"},
      {"\x9b\x9d", "\\x9b\\x9d"},
      {"\xc2\x80\xc2\x9f\xc2\xa0", "\\u0080\\u009f\xc2\xa0"},  // no-break space stays
      // Bidi controls, each range with its neighbours, which stay.
      {"\xd8\x9c\xd8\x9b", "\\u061c\xd8\x9b"},
      {"\xe2\x80\x8d\xe2\x80\x8e\xe2\x80\x8f\xe2\x80\x90",
       "\xe2\x80\x8d\\u200e\\u200f\xe2\x80\x90"},
      {"\xe2\x80\xa7\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xaa\xe2\x80\xae\xe2\x80\xaf",
       "\xe2\x80\xa7\\u2028\\u2029\\u202a\\u202e\xe2\x80\xaf"},
      {"\xe2\x81\xa5\xe2\x81\xa6\xe2\x81\xa9\xe2\x81\xaa",
       "\xe2\x81\xa5\\u2066\\u2069\xe2\x81\xaa"},
      {"txt.\xe2\x80\xae"
       "fdp",
       "txt.\\u202efdp"},  // RLO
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
      {"\xe2\x82\xac", "\xe2\x82\xac"},  // the euro sign passes
      {"a\xe9z", "a\\u00e9z"},           // a Latin-1 byte becomes its code point
      {"\xf5\x80", "\\u00f5\\u0080"},
      // Terminal and bidi controls as JSON escapes of the same characters.
      {"\xc2\x9b"
       "2J\xc2\x9d",
       "\\u009b2J\\u009d"},
      {"a\xe2\x80\xaez\xe2\x81\xa6", "a\\u202ez\\u2066"},
      {"\xc2\xa0\xe2\x80\xaf", "\xc2\xa0\xe2\x80\xaf"},
  };
  for (const auto& c : cases) EXPECT_EQ(JsonEscaped(c.text), c.pszEscaped) << c.pszEscaped;
}

#if KV_TESTS_READ_JSON
// The tests below read the checker's JSON back with this reader: it must
// refuse what a strict consumer would, repeated member names included.
TEST(JsonTestReader, RefusesMalformedText) {
  for (const char* pszBad : {"", "[", "[1,]", "{\"a\" 1}", "{\"a\":1,\"a\":2}", "[\"\x01\"]",
                             "[\"\xff\"]", "[\"\\x41\"]", "[\"\\ud800\"]", "[01]", "[1] [2]",
                             "[tru]", "[{\"b\":{\"a\":1,\"a\":1}}]"}) {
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
  PrintJson(out.Get(), diagnostics);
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
  PrintJson(empty.Get(), {});
  EXPECT_EQ(empty.Text(), "[]\n");
}
#endif

TEST(PrintDiagnostic, CompilerStyleLines) {
  kvtest::MemoryOutput out;
  PrintDiagnostic(out.Get(), {"a/rc", 7, Severity::kWarning, "Media", "msg"});
  PrintDiagnostic(out.Get(), {"a/rc", 0, Severity::kNote, "", "whole file"});
  PrintDiagnostic(out.Get(), {"odd\rname", 1, Severity::kError, "", "x"});
  EXPECT_EQ(out.Text(),
            "a/rc:7: warning: msg\n"
            "a/rc: note: whole file\n"
            "odd\\rname:1: error: x\n");
}

}  // namespace
