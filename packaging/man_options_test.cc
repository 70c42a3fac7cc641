#include "packaging/man_options.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <limits>
#include <regex>
#include <string>

#include "kvfiletool/decimal_text.h"

#include "testing/memory_stream.h"

namespace {

TEST(RoffEscape, MakesTextLiteral) {
  static const struct {
    const char* pszIn;
    const char* pszOut;
  } cases[] = {
      {"-duplexmode", "\\-duplexmode"},  // ASCII minus, copyable into a shell
      {"Com-10", "Com\\-10"},            // inside a word as well
      {"a\\fBb", "a\\efBb"},             // no font change smuggled in
      {".TH", "\\&.TH"},                 // no request at line start
      {"'br", "\\&'br"},                 // nor a no-break request
      {"5 x 7 in (Borderless)", "5 x 7 in (Borderless)"},
      {"A.B", "A.B"},  // a dot inside is harmless
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(RoffEscape(c.pszIn), c.pszOut) << c.pszIn;
  }
}

std::string ManOptions() {
  kvtest::MemoryOutput out;
  EXPECT_TRUE(WriteManOptions(out.Get(), g_RcInfo));
  return out.Text();
}

// The paragraph of one option: from its tag line to the next option's.
std::string Paragraph(const std::string& text, const std::string& tag) {
  const size_t nBegin = text.find(".TP\n.BI " + tag + " ");
  if (nBegin == std::string::npos) return {};
  const size_t nEnd = text.find("\n.TP\n.BI ", nBegin + 1);
  return text.substr(nBegin, nEnd == std::string::npos ? std::string::npos : nEnd - nBegin);
}

TEST(ManOptions, EachKindOfRowSaysWhatDecidesItsValues) {
  const std::string text = ManOptions();
  static const struct {
    const char* pszTag;
    const char* pszExpected;
  } cases[] = {
      {"\\-md", "function list decides"},
      {"\\-md", ".B PlainDuplex\nPlain Duplex Paper\n"},
      {"\\-mirro", "function list decides"},
      {"\\-duplex", "always accepted"},
      {"\\-duplexmode", ".B Duplex2\nDuplex 2 (Slower print speed & less ink)\n"},
      {"\\-duplexmode", "always accepted"},
      {"\\-pt", ".B Env10\nCom\\-10\n"},
      {"\\-brit", "\" number\"\n"},
      {"\\-blue", "only 0 is accepted"},
  };
  for (const auto& c : cases) {
    EXPECT_NE(Paragraph(text, c.pszTag).find(c.pszExpected), std::string::npos)
        << c.pszTag << " lacks: " << c.pszExpected;
  }
  // Fixed-availability rows must not claim that the function list decides.
  EXPECT_EQ(Paragraph(text, "\\-duplex").find("function list decides"), std::string::npos);
}

// How numbers are read is said once, before the option rows, and its worked
// examples are what the tool's reader gives, so the page cannot drift from
// the code.
TEST(ManOptions, NumberReadingIsSaidOnceAndMatchesTheReader) {
  const std::string text = ManOptions();
  const size_t nFirstRow = text.find("\n.TP\n.BI ");
  ASSERT_NE(nFirstRow, std::string::npos);
  const std::string paragraph = text.substr(0, nFirstRow);
  EXPECT_NE(paragraph.find("base\\-10"), std::string::npos) << paragraph;
  EXPECT_EQ(text.find("base\\-10", nFirstRow), std::string::npos)
      << "an option row repeats how numbers are read";
  EXPECT_NE(Paragraph(text, "\\-brit").find("read as above"), std::string::npos);

  const std::regex example(R"(\\fB([^\\]*)\\fR (?:reads )?as (-?[0-9]+))");
  int nExamples = 0;
  for (std::sregex_iterator it(paragraph.begin(), paragraph.end(), example), end; it != end; ++it) {
    EXPECT_EQ(ParseInt32((*it)[1].str()), std::stoi((*it)[2].str())) << (*it)[1].str();
    ++nExamples;
  }
  EXPECT_GT(nExamples, 0) << paragraph;

  // "refused, not taken as 0": above every 16-bit range, yet 0 once cut.
  ASSERT_NE(paragraph.find("\\fB65536\\fR is refused, not taken as 0"), std::string::npos);
  EXPECT_GT(ParseInt32("65536"), std::numeric_limits<int16_t>::max());
  EXPECT_EQ(NarrowTo16(ParseInt32("65536")), 0);
}

}  // namespace
