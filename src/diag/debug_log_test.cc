#include "diag/debug_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/captured_output.h"
#include "testing/scratch_dir.h"
#include "testing/test_paths.h"

namespace {

namespace fs = std::filesystem;

// Runs DebugLog in a child, with a directory standing at the log's name,
// and checks the open-error line on stdout and the exit status.
void ExpectOpenErrorOnStdout(const fs::path& log) {
  // Test failures print on stdout too: nothing is checked while it is
  // captured.
  kvtest::CapturedOutput out(stdout);
  const pid_t pid = ::fork();
  if (pid == 0) {
    fs::remove_all(log);
    fs::create_directories(log);
    DebugLog("never\n");
    ::_exit(0);
  }
  int status = 0;
  if (pid > 0) ::waitpid(pid, &status, 0);
  const std::string output = out.Finish();
  ASSERT_GT(pid, 0) << "fork failed";
  fs::remove_all(log);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(output, "\n!!! log file open error.!!! [" + log.string() + "]\n");
}

// DebugLog keeps its file open for the whole process, so every scenario runs
// in a child of its own. This is the only test touching the log path.
TEST(DebugLogDeathTest, AppendsAndRefusesAPlantedSymlink) {
  const fs::path log = kvtest::TestRoot() / "tmp" / "kvinkjet_lprng_debuglog.txt";
  fs::create_directories(log.parent_path());
  fs::remove(log);

  // Two calls append two messages to one file and report what they wrote.
  EXPECT_EXIT(
      {
        int n1 = DebugLog("first %d\n", 1);
        int n2 = DebugLog("second %s\n", "x");
        std::exit(n1 == 8 && n2 == 9 ? 0 : 2);
      },
      ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(kvtest::ReadFile(log), "first 1\nsecond x\n");

  // A later process appends rather than truncating.
  EXPECT_EXIT({ DebugLog("third\n"); std::exit(0); }, ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(kvtest::ReadFile(log), "first 1\nsecond x\nthird\n");

  // A symlink at the log's name is not followed: the process ends with 1 and
  // the link's target stays untouched.
  const fs::path target = kvtest::ScratchDir() / "victim";
  kvtest::WriteFile(target, "keep");
  fs::remove(log);
  fs::create_symlink(target, log);
  EXPECT_EXIT(
      {
        const kvtest::CapturedOutput quiet(stdout);
        DebugLog("redirected\n");
        std::exit(0);
      },
      ::testing::ExitedWithCode(1), "");
  EXPECT_EQ(kvtest::ReadFile(target), "keep");
  fs::remove(log);

  ExpectOpenErrorOnStdout(log);
}

}  // namespace
