/*
 * Tests PrintUsage by writing to a real file in the scratch directory and reading it back byte for
 * byte. SetUp resets the global g_RcInfo, because one test edits its flags and ranges. The cases
 * cover the named-printer golden listing and its independence from availability and ranges. They
 * also cover the placeholder paths without a printer and a failing stream that only FinishOutput
 * reveals.
 */
#include "tool/usage_listing.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "diag/finish_output.h"
#include "kvfiletool/rc_info.h"
#include "os/handles.h"
#include "testing/golden.h"
#include "testing/record_reset.h"
#include "testing/scratch_dir.h"
#include "testing/test_paths.h"

namespace {

class PrintUsageTest : public ::testing::Test {
 protected:
  void SetUp() override { kvtest::ResetRcInfo(); }

  // The listing as written to a real file stream; `nRet` gets the result.
  std::string Listing(const char* pszProgram, const char* pszPrinter, int* pnRet) {
    const std::filesystem::path path = kvtest::ScratchDir() / "listing.txt";
    {
      // The inner scope ends the file's lifetime before ReadFile runs, so the written bytes are
      // read back after the handle is released.
      UniqueFile file(std::fopen(path.c_str(), "w"));
      EXPECT_NE(file, nullptr);
      // When the open fails, *pnRet stays at the caller's -2, so the caller's check for 0 fails
      // too.
      if (file == nullptr) return {};
      *pnRet = PrintUsage(pszProgram, file.get(), pszPrinter);
    }
    return kvtest::ReadFile(path);
  }
};

TEST_F(PrintUsageTest, MatchesGoldenListingByteForByte) {
  // The -2 start value shows that PrintUsage itself set the result.
  int nRet = -2;
  const std::string listing = Listing("kvinkjetopt_kx100", "kx100", &nRet);
  EXPECT_EQ(nRet, 0);
  EXPECT_EQ(listing, kvtest::ExpectedUsageListing("kx100", "kvinkjetopt_kx100"));
}

TEST_F(PrintUsageTest, ListsEveryItemWhateverTheModelOffers) {
  // Availability and ranges never change the listing.
  for (int i = 0; i < kParamCount; ++i) {
    Param& param = g_RcInfo.pParams[i];
    // Every enable flag is zeroed and each range is set to -5..5, yet the expected listing stays
    // the named-printer golden.
    for (int16_t& nFlag : param.anEnable) nFlag = 0;
    param.nMin = -5;
    param.nMax = 5;
  }
  int nRet = -2;
  EXPECT_EQ(Listing("./kvinkjetopt_kx100", "kx100", &nRet),
            kvtest::ExpectedUsageListing("kx100", "./kvinkjetopt_kx100"));
  EXPECT_EQ(nRet, 0);
}

TEST_F(PrintUsageTest, WithoutPrinterNameUsesPlaceholder) {
  int nRet = -2;
  const std::string listing = Listing("kvinkjetopt_kx100", nullptr, &nRet);
  EXPECT_EQ(nRet, 0);
  const std::string root = kvtest::TestRoot().string();
  std::string expected = kvtest::ExpectedUsageListing("[printer name]", "kvinkjetopt_kx100");
  // The golden text is built with a printer heading, and without a name PrintUsage prints only
  // "Usage:".
  expected = kvtest::ReplaceAll(expected, "Usage on [printer name]:\n", "Usage:\n");
  EXPECT_EQ(listing, expected);
  // The prefix up to the first blank line must hold both paths under TestRoot with the placeholder
  // standing in for the printer name.
  EXPECT_EQ(listing.substr(0, listing.find("\n\n") + 2),
            "function list : " + root +
                "/opt/kestova/Printers/[printer name]/inf/kv[printer name]func\n"
                "resource file : " +
                root + "/opt/kestova/Printers/[printer name]/inf/kv[printer name]rc\n\n");
}

TEST_F(PrintUsageTest, WriteFailureShowsWhenTheOutputIsFinished) {
  // /dev/full takes the buffered lines and then fails the flush.
  UniqueFile file(std::fopen("/dev/full", "w"));
  if (file == nullptr) GTEST_SKIP() << "/dev/full is not available";
  // The return value stays 0 even though the stream cannot be written.
  EXPECT_EQ(PrintUsage("kvinkjetopt_kx100", file.get(), "kx100"), 0);
  EXPECT_FALSE(FinishOutput(file.get()));
}

}  // namespace
