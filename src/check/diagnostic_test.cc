#include "check/diagnostic.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "check/json_test_reader.h"

namespace {

// Everything a stream received.
std::string Captured(FILE* pFile) {
  std::rewind(pFile);
  std::string text;
  char aBuffer[4096];
  size_t nRead = 0;
  while ((nRead = std::fread(aBuffer, 1, sizeof aBuffer, pFile)) > 0) text.append(aBuffer, nRead);
  return text;
}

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

TEST(JsonTestReader, RefusesMalformedText) {
  for (const char* pszBad :
       {"", "[", "[1,]", "{\"a\" 1}", "{\"a\":1,\"a\":2}", "[\"\x01\"]", "[\"\xff\"]",
        "[\"\\x41\"]", "[\"\\ud800\"]", "[01]", "[1] [2]", "[tru]"}) {
    EXPECT_FALSE(kvtest::ParseJson(pszBad).has_value()) << pszBad;
  }
  const auto value = kvtest::ParseJson(" [true, false, null, -1.5e2, \"\\u00e9\\ud83d\\ude00\"] ");
  ASSERT_TRUE(value.has_value());
  ASSERT_EQ(value->items.size(), 5u);
  EXPECT_TRUE(value->items[0].bValue);
  EXPECT_FALSE(value->items[1].bValue);
  EXPECT_EQ(value->items[3].dNumber, -150);
  EXPECT_EQ(value->items[4].text, "\xc3\xa9\xf0\x9f\x98\x80");
}

TEST(PrintJson, WritesOneArrayThatReadsBack) {
  const std::vector<Diagnostic> diagnostics = {
      {"dir/kvfunc", 3, Severity::kWarning, "Midea", "key 'Midea' names no parameter"},
      {"we\"ird\\path\x01\xff", 0, Severity::kError, "", "tab\there"},
      {"f", 12, Severity::kNote, "Media", "Media: 'Plain'"},
  };
  FILE* pOut = std::tmpfile();
  ASSERT_NE(pOut, nullptr);
  ASSERT_TRUE(PrintJson(pOut, diagnostics));
  const std::string text = Captured(pOut);
  std::fclose(pOut);

  const auto parsed = kvtest::ParseJson(text);
  ASSERT_TRUE(parsed.has_value()) << text;
  ASSERT_EQ(parsed->type, kvtest::JsonValue::Type::kArray);
  ASSERT_EQ(parsed->items.size(), diagnostics.size());
  static const char* const kSeverities[] = {"warning", "error", "note"};
  for (size_t i = 0; i < diagnostics.size(); ++i) {
    const auto& members = parsed->items[i].members;
    ASSERT_EQ(members.size(), 5u);
    EXPECT_EQ(members.at("line").dNumber, diagnostics[i].nLine);
    EXPECT_EQ(members.at("severity").text, kSeverities[i]);
    EXPECT_EQ(members.at("key").text, diagnostics[i].key);
    EXPECT_EQ(members.at("message").text, diagnostics[i].message);
  }
  EXPECT_EQ(parsed->items[0].members.at("file").text, "dir/kvfunc");
  EXPECT_EQ(parsed->items[1].members.at("file").text, "we\"ird\\path\x01\xc3\xbf");

  FILE* pEmpty = std::tmpfile();
  ASSERT_NE(pEmpty, nullptr);
  ASSERT_TRUE(PrintJson(pEmpty, {}));
  EXPECT_EQ(Captured(pEmpty), "[]\n");
  std::fclose(pEmpty);
}

TEST(PrintDiagnostic, CompilerStyleLines) {
  FILE* pOut = std::tmpfile();
  ASSERT_NE(pOut, nullptr);
  ASSERT_TRUE(PrintDiagnostic(pOut, {"a/rc", 7, Severity::kWarning, "Media", "msg"}));
  ASSERT_TRUE(PrintDiagnostic(pOut, {"a/rc", 0, Severity::kNote, "", "whole file"}));
  ASSERT_TRUE(PrintDiagnostic(pOut, {"odd\rname", 1, Severity::kError, "", "x"}));
  EXPECT_EQ(Captured(pOut),
            "a/rc:7: warning: msg\n"
            "a/rc: note: whole file\n"
            "odd\\rname:1: error: x\n");
  std::fclose(pOut);
}

}  // namespace
