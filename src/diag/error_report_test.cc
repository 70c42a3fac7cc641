/*
 * Checks what ReportError prints on stderr for every code, with and without a text, that codes
 * outside the table print nothing, and that the user's text is escaped onto one line; every call
 * returns its code unchanged.
 */
#include "diag/error_report.h"

#include <gtest/gtest.h>

#include <string>

#include "testing/captured_output.h"

namespace {

// Runs one ReportError while stderr is captured, returns what it printed and stores the returned
// code through `pnResult`.
std::string Report(int nCode, const char* pszText, int* pnResult) {
  kvtest::CapturedOutput err;
  *pnResult = ReportError(nCode, pszText);
  return err.Finish();
}

TEST(ReportError, PrintsEachMessageWithAndWithoutText) {
  static const struct {
    int nCode;
    const char* pszPlain;     // printed without a text
    const char* pszWithText;  // printed with the text "X"
  } cases[] = {
      {1, "Error: cannot open file !!\n", "Error: X :cannot open file !!\n"},
      {2, "Error: invalid option !!\n", "Error: X :invalid option !!\n"},
      {3, "Error: exception handling !!\n", "Error: exception handling !!\n"},
      {4, "Error: section not found !!\n", "Error: section not found !!\n"},
      {5, "Error: invalid printer name at rc-file !!\n",
       "Error: invalid printer name at rc-file !!\n"},
      {6, "Error:  :invalid format found in paperinf !!\n",
       "Error: X :invalid format found in paperinf !!\n"},
      {7, "Error: : paper info not found in paperinf !!\n",
       "Error: X: paper info not found in paperinf !!\n"},
      {8, "Error: : this model is not supported !!\n",
       "Error: X: this model is not supported !!\n"},
      {9, "Error: memory allocation failed !!\n", "Error: memory allocation failed !!\n"},
      {10, "Error: error occurred at print phase !!\n",
       "Error: error occurred at print phase !!\n"},
      {11, "Error: prohibited item is selected !!\n", "Error: X :prohibited item is selected !!\n"},
      {12, "Error: out of setting range !!\n", "Error: X :out of setting range !!\n"},
  };
  // Codes 6 to 8 have no plain form, so a null text still prints the with-text form around an
  // empty text: code 7 gives "Error: : paper info...". Codes 3, 4, 5, 9 and 10 never show the text
  // and print alike both ways.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.nCode);
    int nResult = 0;
    EXPECT_EQ(Report(c.nCode, nullptr, &nResult), c.pszPlain);
    EXPECT_EQ(nResult, c.nCode);
    EXPECT_EQ(Report(c.nCode, "X", &nResult), c.pszWithText);
    EXPECT_EQ(nResult, c.nCode);
  }
}

// 0 and -1 fall below the table, 13 and 1000 past ERR_OUT_OF_RANGE; each returns its code with
// nothing printed.
TEST(ReportError, CodesOutsideTheTablePrintNothing) {
  for (int nCode : {0, -1, 13, 1000}) {
    int nResult = 0;
    EXPECT_EQ(Report(nCode, "text", &nResult), "");
    EXPECT_EQ(nResult, nCode);
  }
}

TEST(ReportError, TextIsShownOnOneLine) {
  // The text is the user's: printable UTF-8 stands as it is, a percent sign
  // included (no format directive); what a terminal acts on, or would break
  // the line at, is escaped as --show escapes it.
  static const struct {
    const char* pszText;
    const char* pszShown;
  } cases[] = {
      {"/tmp/%s%n dir", "/tmp/%s%n dir"},
      {"-md Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac",
       "-md Gr\xc3\xbc\xc3\x9f"
       "e \xe2\x82\xac"},
      {"-md x\x1b[2Jy\nInjected line", "-md x\\x1b[2Jy\\nInjected line"},
      {"a\\b\r\t", "a\\\\b\\r\\t"},
      {"\xff\xc2\x9b"
       "1m\xe2\x80\xa8\xe2\x80\xa9\xe2\x80\xae",
       "\\xff\\u009b1m\\u2028\\u2029\\u202e"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszShown);
    int nResult = 0;
    EXPECT_EQ(Report(2, c.pszText, &nResult),
              std::string("Error: ") + c.pszShown + " :invalid option !!\n");
  }
}

}  // namespace
