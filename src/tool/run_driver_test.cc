#include "tool/run_driver.h"

#include <gtest/gtest.h>

#include "testing/captured_output.h"

namespace {

TEST(ToolMain, NoArgumentZeroIsRefusedInProcess) {
  // A spawned process always gets an argument zero on Linux, so the entry
  // function is called directly.
  char* argv[] = {nullptr};
  kvtest::CapturedOutput err;
  EXPECT_EQ(ToolMain(0, argv), 2);
  EXPECT_EQ(err.Finish(), "Error: invalid option !!\n");
}

}  // namespace
