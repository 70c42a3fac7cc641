#include "diag/debug_log.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "testing/captured_output.h"
#include "testing/scratch_dir.h"

namespace {

namespace fs = std::filesystem;

// DebugLog is DebugLogFile on the fixed path; these tests give it a scratch
// path, so nothing touches the real log.
TEST(DebugLogFile, AppendsFlushesAndKeepsItsFileOpen) {
  const fs::path log = kvtest::ScratchDir() / "debuglog.txt";
  {
    DebugLogFile file(log.c_str());
    EXPECT_EQ(file.Append("first %d\n", 1), 8);
    // Flushed after each message, while the file is still open.
    EXPECT_EQ(kvtest::ReadFile(log), "first 1\n");
    EXPECT_EQ(file.Append("second %s\n", "x"), 9);
    EXPECT_EQ(kvtest::ReadFile(log), "first 1\nsecond x\n");
  }
  // A later log on the same file appends rather than truncating.
  DebugLogFile later(log.c_str());
  EXPECT_EQ(later.Append("third\n"), 6);
  EXPECT_EQ(kvtest::ReadFile(log), "first 1\nsecond x\nthird\n");

  // Opened once: after the file is moved away, messages follow it and no
  // new file appears at the name.
  const fs::path moved = log.parent_path() / "moved.txt";
  fs::rename(log, moved);
  EXPECT_EQ(later.Append("fourth\n"), 7);
  EXPECT_FALSE(fs::exists(log));
  EXPECT_EQ(kvtest::ReadFile(moved), "first 1\nsecond x\nthird\nfourth\n");
}

// A log that cannot be opened or written ends the process with status 1
// and one line on stdout naming the log; each case runs in a child.
TEST(DebugLogFileDeathTest, OpenAndWriteErrorsEndTheProcess) {
  const fs::path dir = kvtest::ScratchDir();
  const fs::path target = dir / "victim";
  kvtest::WriteFile(target, "keep");
  fs::create_symlink(target, dir / "link");
  fs::create_directory(dir / "folder");
  static const struct {
    const char* pszName;  // in the scratch folder, or absolute
    const char* pszError;
  } cases[] = {
      {"missing/log", "open"},
      {"folder", "open"},
      {"link", "open"},  // a planted symlink is not followed
      {"/dev/full", "write"},
  };
  for (const auto& c : cases) {
    const fs::path log = dir / c.pszName;  // an absolute name replaces the folder
    SCOPED_TRACE(log.string());
    if (c.pszName[0] == '/' && !fs::exists(log)) {
      std::printf("no %s: case skipped\n", log.c_str());
      continue;
    }
    // Test failures print on stdout too: nothing is checked while it is
    // captured.
    kvtest::CapturedOutput out(stdout);
    const pid_t pid = ::fork();
    if (pid == 0) {
      DebugLogFile file(log.c_str());
      file.Append("never\n");
      ::_exit(0);
    }
    int status = 0;
    if (pid > 0) ::waitpid(pid, &status, 0);
    const std::string output = out.Finish();
    ASSERT_GT(pid, 0) << "fork failed";
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_EQ(output,
              "\n!!! log file " + std::string(c.pszError) + " error.!!! [" + log.string() + "]\n");
  }
  EXPECT_EQ(kvtest::ReadFile(target), "keep");
  EXPECT_TRUE(fs::is_empty(dir / "folder"));
}

}  // namespace
