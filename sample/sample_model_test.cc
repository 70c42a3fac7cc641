// The sample model is what a new user tries first and what gets installed
// for demonstration, so its two files must stay meaningful.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "testing/record_reset.h"
#include "testing/scratch_dir.h"
#include "testing/test_paths.h"

namespace {

const std::filesystem::path kModelDir = kvtest::SampleModelDir();

TEST(SampleModelTest, FunctionListOffersSomeItemsOfEveryRowAndEveryRange) {
  kvtest::ResetRcInfo();
  ASSERT_EQ(LoadFuncFile((kModelDir / "kvkx100func").c_str(), &g_RcInfo), 0);
  for (int nRow = 0; nRow <= kLastConfigurableListRow; ++nRow) {
    const Param& param = g_RcInfo.pParams[nRow];
    int nOffered = 0;
    for (int i = 0; i < param.nCount; ++i) nOffered += param.anEnable[i];
    EXPECT_GT(nOffered, 0) << param.pszName;
    // Rows of two items where both are offered are fine; larger rows should
    // show a refusal too.
    if (param.nCount > 2) {
      EXPECT_LT(nOffered, param.nCount) << param.pszName;
    }
  }
  for (int nRow = kFirstNumericRow; nRow < kParamCount; ++nRow) {
    const Param& param = g_RcInfo.pParams[nRow];
    EXPECT_LT(param.nMin, 0) << param.pszName;
    EXPECT_GT(param.nMax, 0) << param.pszName;
  }
}

TEST(SampleModelTest, RcFileIsInWrittenFormAndWithinTheFunctionList) {
  kvtest::ResetRcInfo();
  ASSERT_EQ(LoadFuncFile((kModelDir / "kvkx100func").c_str(), &g_RcInfo), 0);
  ASSERT_EQ(ReadRcFile((kModelDir / "kvkx100rc").c_str(), &g_RcInfo), 0);
  EXPECT_STREQ(g_RcInfo.szPrinter, "kx100");
  for (int nRow = 0; nRow <= kLastConfigurableListRow; ++nRow) {
    const Param& param = g_RcInfo.pParams[nRow];
    ASSERT_GE(param.nIndex, 0) << param.pszName;
    EXPECT_EQ(param.anEnable[param.nIndex], 1) << param.pszName;
  }
  // Rewriting it changes nothing, so the try run shows only real changes.
  const std::filesystem::path copy = kvtest::ScratchDir() / "kvkx100rc";
  ASSERT_EQ(WriteRcFile(copy.c_str(), &g_RcInfo), 0);
  EXPECT_EQ(kvtest::ReadFile(copy), kvtest::ReadFile(kModelDir / "kvkx100rc"));
}

}  // namespace
