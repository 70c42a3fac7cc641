/*
 * Tests FolderLock against real folders in a scratch directory: which folder a path locks, how
 * long a contended Acquire waits, and which paths cannot be opened.
 */
#include "tool/folder_lock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <memory>
#include <string>

#include "testing/scratch_dir.h"

namespace fs = std::filesystem;

namespace {

TEST(FolderLock, SecondHolderWaitsItsBoundThenGetsTheFreedLock) {
  // flock locks belong to the open folder description, so two FolderLocks
  // of one process exclude each other as two processes would.
  const fs::path dir = kvtest::ScratchDir();
  const std::string rc = (dir / "kvkx100rc").string();
  auto first = std::make_unique<FolderLock>();
  // A wait of 0 makes one attempt, so a lock that is already held gives kBusy at once.
  ASSERT_EQ(first->Acquire(rc, 0), LockState::kLocked);

  FolderLock second;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(second.Acquire(rc, 200), LockState::kBusy);
  // kBusy comes only after the deadline has passed, so at least the whole 200 ms has elapsed.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(200));

  first.reset();  // closing the descriptor drops the lock
  EXPECT_EQ(second.Acquire(rc, 0), LockState::kLocked);
}

TEST(FolderLock, LocksTheFolderOfTheLastComponent) {
  const fs::path dir = kvtest::ScratchDir();
  fs::create_directories(dir / "sub");
  FolderLock viaSub;
  // dir/sub/.. names dir itself, so this locks dir: other.rc in dir then finds it busy, while
  // dir/sub is a separate folder with its own lock.
  ASSERT_EQ(viaSub.Acquire((dir / "sub" / ".." / "rc").string(), 0), LockState::kLocked);
  FolderLock direct;
  EXPECT_EQ(direct.Acquire((dir / "other.rc").string(), 0), LockState::kBusy);
  FolderLock inSub;
  EXPECT_EQ(inSub.Acquire((dir / "sub" / "rc").string(), 0), LockState::kLocked);
}

TEST(FolderLock, UnopenableFolderIsReported) {
  const fs::path dir = kvtest::ScratchDir();
  kvtest::WriteFile(dir / "plain", "x");
  const fs::path paths[] = {dir / "missing" / "rc", dir / "plain" / "rc"};
  for (const fs::path& path : paths) {
    SCOPED_TRACE(path);
    FolderLock lock;
    EXPECT_EQ(lock.Acquire(path.string(), 0), LockState::kCannotOpen);
  }
}

}  // namespace
