#include "tool/rc_rewrite.h"

#include <gtest/gtest.h>

#include <string>

#include "kvfiletool/fresh_record.h"
#include "testing/scratch_dir.h"

namespace {

// The steps out of order are a caller's mistake: caught at once, before a
// file is touched, instead of a new rc file made from a record never read.
TEST(RcRewriteDeathTest, StepsOutOfOrderStopTheProcess) {
  const std::string rc = (kvtest::ScratchDir() / "rc").string();
  kvtest::WriteFile(rc, "[p]\n");
  FreshRecord record;
  EXPECT_DEATH(
      {
        RcRewrite rewrite(rc);
        rewrite.Replace(record.Get());
      },
      "done_ == Step::kRead");
  EXPECT_DEATH(
      {
        RcRewrite rewrite(rc);
        rewrite.Read(record.Get());
      },
      "done_ == Step::kLocked");
  // A failed read leaves nothing to replace.
  kvtest::WriteFile(rc, "Media=Plain\n[p]\n");
  EXPECT_DEATH(
      {
        RcRewrite rewrite(rc);
        if (rewrite.Lock(0) == 0 && rewrite.Read(record.Get()) == 5) rewrite.Replace(record.Get());
      },
      "done_ == Step::kRead");
  EXPECT_EQ(kvtest::ReadFile(rc), "Media=Plain\n[p]\n");
}

}  // namespace
