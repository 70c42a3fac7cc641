#include "packaging/man_synopsis.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(ManSynopsis, WordsInTheirFontsBracketsAndRepetitionApart) {
  static const struct {
    const char* synopsis;
    const char* roff;  // after the command and "model"
  } cases[] = {
      {"", ""},
      {"--show [--json] [-rcfile PATH]",
       "\\fB\\-\\-show\\fR\n[\\fB\\-\\-json\\fR]\n[\\fB\\-rcfile\\fR\n\\fIpath\\fR]\n"},
      {"OPTION VALUE... [-rcfile PATH]",
       "\\fIoption\\fR\n\\fIvalue\\fR\n\\&...\n[\\fB\\-rcfile\\fR\n\\fIpath\\fR]\n"},
      {"--dry-run [OPTION VALUE]...",
       "\\fB\\-\\-dry\\-run\\fR\n[\\fIoption\\fR\n\\fIvalue\\fR]\n\\&...\n"},
      {"--help | --version", "\\fB\\-\\-help\\fR\n|\n\\fB\\-\\-version\\fR\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.synopsis);
    EXPECT_EQ(ManSynopsisLine("kvinkjetopt_", c.synopsis),
              std::string(".B kvinkjetopt_\\c\n.I model\n") + c.roff);
  }
}

TEST(ManSynopsis, TheManualsFormsOfTheTableInItsOrder) {
  // Each line's roff ends in a newline; the whole ends without one.
  const std::string roff = ManSynopsis("kvinkjetopt_", ActionForms()) + "\n";
  size_t nAt = 0;
  for (const ActionForm& form : ActionForms()) {
    const std::string line = ManSynopsisLine("kvinkjetopt_", form.synopsis);
    const size_t nFound = roff.find(line, nAt);
    if ((form.shown & kInManual) == 0) continue;
    ASSERT_NE(nFound, std::string::npos) << form.synopsis;
    nAt = nFound + line.size();
  }
  // The completion's own questions are no use of the command to show.
  EXPECT_EQ(roff.find("complete"), std::string::npos);
}

}  // namespace
