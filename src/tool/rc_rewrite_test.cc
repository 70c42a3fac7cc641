#include "tool/rc_rewrite.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "kvfiletool/fresh_record.h"
#include "testing/captured_output.h"
#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(RcRewrite, LockWaitsItsBoundForAnotherRunThenGetsTheFreedFolder) {
  // flock locks belong to the open folder description, so two rewrites in
  // one process exclude each other as two processes would; the folder of
  // the last component is locked, however the path reaches it.
  const fs::path dir = kvtest::ScratchDir();
  fs::create_directories(dir / "sub");
  auto first = std::make_unique<RcRewrite>((dir / "sub" / ".." / "kvkx100rc").string());
  ASSERT_EQ(first->Lock(0), 0);

  kvtest::CapturedOutput err;
  const std::string other = (dir / "other.rc").string();
  RcRewrite second(other);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.Lock(200), 1);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));
  EXPECT_EQ(err.Finish(), "Error: " + other + " :cannot open file !!\n");
  RcRewrite inSub((dir / "sub" / "rc").string());
  EXPECT_EQ(inSub.Lock(0), 0);

  first.reset();  // closing the folder drops the lock
  RcRewrite third(other);
  EXPECT_EQ(third.Lock(0), 0);
}

TEST(RcRewrite, UnopenableFolderFailsTheLock) {
  const fs::path dir = kvtest::ScratchDir();
  kvtest::WriteFile(dir / "plain", "x");
  for (const fs::path& path : {dir / "missing" / "rc", dir / "plain" / "rc"}) {
    SCOPED_TRACE(path);
    kvtest::CapturedOutput err;
    RcRewrite rewrite(path.string());
    EXPECT_EQ(rewrite.Lock(0), 1);
    EXPECT_EQ(err.Finish(), "Error: " + path.string() + " :cannot open file !!\n");
  }
}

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
