#include "tool/option_apply.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "kvfiletool/rc_info.h"
#include "testing/captured_output.h"
#include "testing/record_reset.h"

namespace {

constexpr int kRowBrightness = 15;
constexpr int kRowContrast = 16;
constexpr int kRowDuplex = 13;

class ApplyCommandParametersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    kvtest::ResetRcInfo();
    // As a function list would leave it: "Plain" (1) and "Glossy" (5) offered
    // for Media, Brightness -20..20, Contrast never declared (0..0).
    Param& media = g_RcInfo.pParams[kRowMedia];
    media.anEnable[1] = 1;
    media.anEnable[5] = 1;
    g_RcInfo.pParams[kRowBrightness].nMin = -20;
    g_RcInfo.pParams[kRowBrightness].nMax = 20;
    g_RcInfo.pParams[kRowBrightness].nValue = 7;
  }

  // Runs the function on "prog" followed by `args`; returns the code and
  // stores what it printed.
  int Apply(const std::vector<std::string>& args) {
    std::vector<const char*> argv{"kvinkjetopt_kx100"};
    for (const std::string& arg : args) argv.push_back(arg.c_str());
    argv.push_back(nullptr);
    kvtest::CapturedOutput captured;
    const int nCode =
        ApplyCommandParameters(static_cast<int>(argv.size() - 1), argv.data(), &g_RcInfo);
    err_ = captured.Finish();
    return nCode;
  }

  std::string err_;
};

TEST_F(ApplyCommandParametersTest, PairsGiveCodeMessageAndRecordState) {
  // `row` and `state` say what the record holds afterwards: nIndex for a
  // list row, nValue for a numeric one.
  static const struct {
    std::vector<std::string> args;
    int code;
    const char* err;
    int row;
    int state;
  } cases[] = {
      // clang-format off
      // Accepted pairs.
      {{"-md", "Plain"}, 0, "", kRowMedia, 1},
      {{"-brit", "20"}, 0, "", kRowBrightness, 20},
      {{"-brit", "-20"}, 0, "", kRowBrightness, -20},
      {{"-brit", "+5kg"}, 0, "", kRowBrightness, 5},
      {{"-cont", "none"}, 0, "", kRowContrast, 0},  // no digits is 0, inside 0..0
      // The duplex rows are offered whatever the function list says.
      {{"-duplex", "DuplexTumble"}, 0, "", kRowDuplex, 2},
      {{"-md", "Glossy", "-md", "Plain"}, 0, "", kRowMedia, 1},  // later pair wins
      // Refused pairs, each naming the whole pair.
      {{"-md", "Inkjet"}, 11, "Error: -md Inkjet :prohibited item is selected !!\n", kRowMedia, -1},
      {{"-md", "Plain Paper"}, 2, "Error: -md Plain Paper :invalid option !!\n", kRowMedia, 0},
      {{"-md", "plain"}, 2, "Error: -md plain :invalid option !!\n", kRowMedia, 0},
      {{"-MD", "Plain"}, 2, "Error: -MD Plain :invalid option !!\n", kRowMedia, 0},
      {{"-mirror", "ON"}, 2, "Error: -mirror ON :invalid option !!\n", 12, 0},
      {{"-P", "lp0"}, 2, "Error: -P lp0 :invalid option !!\n", kRowMedia, 0},
      {{"-brit", "21"}, 12, "Error: -brit 21 :out of setting range !!\n", kRowBrightness, 7},
      {{"-brit", "-21"}, 12, "Error: -brit -21 :out of setting range !!\n", kRowBrightness, 7},
      {{"-brit", "99999999999"}, 12, "Error: -brit 99999999999 :out of setting range !!\n",
       kRowBrightness, 7},
      {{"-cont", "1"}, 12, "Error: -cont 1 :out of setting range !!\n", kRowContrast, 0},
      // The first failing pair is reported; pairs before it stay applied in
      // memory, pairs after it are not looked at.
      {{"-brit", "3", "-md", "Inkjet", "-foo", "x"}, 11,
       "Error: -md Inkjet :prohibited item is selected !!\n", kRowBrightness, 3},
      {{"-md", "Bogus", "-brit", "3"}, 2, "Error: -md Bogus :invalid option !!\n", kRowBrightness,
       7},
      // "-rcfile" pairs are skipped; the pair after a skipped one is a setting.
      {{"-rcfile", "some.rc", "-md", "Plain"}, 0, "", kRowMedia, 1},
      {{"-md", "Plain", "-rcfile", "some.rc"}, 0, "", kRowMedia, 1},
      {{"-rcfile", "a.rc", "-rcfile", "b.rc"}, 2, "Error: -rcfile b.rc :invalid option !!\n",
       kRowMedia, 0},
      {{"-rcfile", "a.rc", "-rcfile", "b.rc", "-md", "Plain"}, 2,
       "Error: -rcfile b.rc :invalid option !!\n", kRowMedia, 0},
      {{"-rcfile", "a.rc", "-rcfile", "b.rc", "-rcfile", "c.rc"}, 2,
       "Error: -rcfile b.rc :invalid option !!\n", kRowMedia, 0},
      // A skip covers one pair only: a third "-rcfile" after a setting is
      // skipped again.
      {{"-rcfile", "a.rc", "-md", "Plain", "-rcfile", "c.rc"}, 0, "", kRowMedia, 1},
      // clang-format on
  };
  for (const auto& c : cases) {
    std::string label;
    for (const std::string& arg : c.args) label += arg + " ";
    SCOPED_TRACE(label);
    SetUp();
    EXPECT_EQ(Apply(c.args), c.code);
    EXPECT_EQ(err_, c.err);
    const Param& param = g_RcInfo.pParams[c.row];
    EXPECT_EQ(c.row < kFirstNumericRow ? param.nIndex : param.nValue, c.state);
  }
}

TEST_F(ApplyCommandParametersTest, LongPairIsReportedWhole) {
  const std::string value(5000, 'v');
  EXPECT_EQ(Apply({"-md", value}), 2);
  EXPECT_EQ(err_, "Error: -md " + value + " :invalid option !!\n");
}

}  // namespace
