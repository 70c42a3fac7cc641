// Tests of the power-loss test's own parts on small made-up traces: what
// each persistence model lets a power loss leave, and that a trace the
// model cannot follow stops the replay instead of passing.

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "testing/crash_replay.h"
#include "testing/crash_states.h"
#include "testing/strace_trace.h"

namespace {

using kvtest::CrashState;
using kvtest::FolderImage;
using kvtest::Persistence;
using kvtest::Recording;
using kvtest::WatchedFolder;

// `line` as strace -xx prints it: the inside of every "..." and <...>
// (but strace's own "<unfinished ...>") written as \xNN.
std::string AsTraced(std::string_view line) {
  static const char kHex[] = "0123456789abcdef";
  std::string out;
  char close = '\0';
  for (size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (close == '\0' && line.substr(i).starts_with("<unfinished ...>")) {
      out += line.substr(i);
      break;
    }
    if (close != '\0' && c != close) {
      const auto u = static_cast<unsigned char>(c);
      out.append("\\x").append(1, kHex[u >> 4]).append(1, kHex[u & 15]);
      continue;
    }
    if (close != '\0') {
      close = '\0';
    } else if (c == '"') {
      close = '"';
    } else if (c == '<') {
      close = '>';
    }
    out += c;
  }
  return out;
}

std::string Trace(const std::vector<std::string>& lines) {
  std::string trace;
  for (const std::string& line : lines) trace += "4242  " + AsTraced(line) + "\n";
  return trace;
}

const std::vector<WatchedFolder> kFolders = {{"/d", ""}};

// The folder "/d" holding "f" with `content`.
FolderImage Before(const std::string& content) {
  FolderImage image;
  image.names.resize(1);
  image.names[0]["f"] = 1;
  image.files[1] = {content, 0644};
  return image;
}

// The replay of `lines`; nullopt with *pError when it stops.
std::optional<Recording> Replayed(const std::vector<std::string>& lines, std::string* pError) {
  const auto calls = kvtest::ParseStraceOutput(Trace(lines), pError);
  if (!calls) return std::nullopt;
  return kvtest::ReplayCalls(*calls, kFolders, Before("old"), 022, pError);
}

const std::string kOpenFolder = R"(openat(AT_FDCWD</w>, "/d", O_RDONLY|O_DIRECTORY) = 3</d>)";
const std::string kCreateTemp =
    R"(openat(3</d>, "f.tmp", O_WRONLY|O_CREAT|O_EXCL|O_CLOEXEC, 0600) = 4</d/f.tmp>)";
const std::string kWriteTemp = R"(write(4</d/f.tmp>, "new!", 4) = 4)";
const std::string kSyncTemp = R"(fsync(4</d/f.tmp>) = 0)";
const std::string kCloseTemp = R"(close(4</d/f.tmp>) = 0)";
const std::string kRename = R"(renameat(3</d>, "f.tmp", 3</d>, "f") = 0)";
const std::string kSyncFolder = R"(fsync(3</d>) = 0)";

// Whether a state with "f" holding `content` (nullopt: no "f") is among
// `states`; only those a power loss after the last call leaves where
// `bAfterEnd`.
bool Leaves(const std::vector<CrashState>& states, const std::optional<std::string>& content,
            bool bAfterEnd) {
  for (const CrashState& state : states) {
    if ((state.bAfterEnd || !bAfterEnd) && state.image.Content(0, "f") == content) return true;
  }
  return false;
}

TEST(CrashStateModel, EachPersistenceModelLeavesWhatItAllows) {
  const std::string kZeros("\0\0\0\0", 4);
  const struct {
    const char* pszCase;
    std::vector<std::string> lines;
    std::optional<std::string> content;  // what "f" holds in the state looked for
    bool bAfterEnd;                      // looked for only after the last call
    std::array<bool, 3> possible;        // weak, ext4, ext4+auto_da_alloc
  } cases[] = {
      // A new file renamed over "f" before its data is synced: the rename
      // may land without the data, except where auto_da_alloc carries it.
      {"rename unsynced",
       {kOpenFolder, kCreateTemp, kWriteTemp, kCloseTemp, kRename, kSyncFolder},
       "",
       false,
       {true, true, false}},
      {"rename unsynced",
       {kOpenFolder, kCreateTemp, kWriteTemp, kCloseTemp, kRename, kSyncFolder},
       "ne",
       false,
       {true, false, false}},
      {"rename unsynced",
       {kOpenFolder, kCreateTemp, kWriteTemp, kCloseTemp, kRename, kSyncFolder},
       kZeros,
       false,
       {true, false, false}},
      {"rename unsynced",
       {kOpenFolder, kCreateTemp, kWriteTemp, kCloseTemp, kRename, kSyncFolder},
       "old",
       true,
       {false, false, false}},
      // Synced first, the file is whole under either name.
      {"rename synced",
       {kOpenFolder, kCreateTemp, kWriteTemp, kSyncTemp, kCloseTemp, kRename, kSyncFolder},
       "",
       false,
       {false, false, false}},
      {"rename synced",
       {kOpenFolder, kCreateTemp, kWriteTemp, kSyncTemp, kCloseTemp, kRename, kSyncFolder},
       "new!",
       true,
       {true, true, true}},
      // A sync that strace made up never reached the kernel.
      {"sync injected",
       {kOpenFolder, kCreateTemp, kWriteTemp, kSyncTemp + " (INJECTED)", kCloseTemp, kRename,
        kSyncFolder},
       "",
       false,
       {true, true, false}},
      // Without the folder's sync the rename itself may be lost.
      {"folder unsynced",
       {kOpenFolder, kCreateTemp, kWriteTemp, kSyncTemp, kCloseTemp, kRename},
       "old",
       true,
       {true, true, true}},
      // Truncated in place: empty until the new bytes land.
      {"in place",
       {R"(openat(AT_FDCWD</w>, "/d/f", O_WRONLY|O_TRUNC) = 3</d/f>)",
        R"(write(3</d/f>, "new!", 4) = 4)", R"(fsync(3</d/f>) = 0)"},
       "",
       false,
       {true, true, true}},
      {"in place",
       {R"(openat(AT_FDCWD</w>, "/d/f", O_WRONLY|O_TRUNC) = 3</d/f>)",
        R"(write(3</d/f>, "new!", 4) = 4)", R"(fsync(3</d/f>) = 0)"},
       "",
       true,
       {false, false, false}},
      // Written after a read, through a descriptor reopened from an O_PATH
      // one: at the read's offset.
      {"reopened",
       {R"(openat(AT_FDCWD</w>, "/d/f", O_RDONLY|O_PATH) = 3</d/f>)",
        R"(openat(AT_FDCWD</w>, "/proc/self/fd/3", O_RDWR) = 4</d/f>)", R"(close(3</d/f>) = 0)",
        R"(read(4</d/f>, "old", 4096) = 3)", R"(write(4</d/f>, "er", 2) = 2)"},
       "olde",
       false,
       {true, false, false}},
      {"reopened",
       {R"(openat(AT_FDCWD</w>, "/d/f", O_RDONLY|O_PATH) = 3</d/f>)",
        R"(openat(AT_FDCWD</w>, "/proc/self/fd/3", O_RDWR) = 4</d/f>)", R"(close(3</d/f>) = 0)",
        R"(read(4</d/f>, "old", 4096) = 3)", R"(write(4</d/f>, "er", 2) = 2)"},
       "older",
       true,
       {true, true, true}},
      // Across a page boundary ext4 lands the first page's part alone,
      // the weak model the first half.
      {"two pages",
       {R"(openat(AT_FDCWD</w>, "/d/f", O_WRONLY) = 3</d/f>)",
        R"(pwrite64(3</d/f>, "0123456789", 10, 4090) = 10)"},
       "old" + std::string(4087, '\0') + "012345",
       false,
       {false, true, true}},
      {"two pages",
       {R"(openat(AT_FDCWD</w>, "/d/f", O_WRONLY) = 3</d/f>)",
        R"(pwrite64(3</d/f>, "0123456789", 10, 4090) = 10)"},
       "old" + std::string(4087, '\0') + "01234",
       false,
       {true, false, false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    std::string error;
    const std::optional<Recording> recording = Replayed(c.lines, &error);
    ASSERT_TRUE(recording.has_value()) << error;
    for (size_t m = 0; m < std::size(kvtest::kAllPersistence); ++m) {
      const Persistence persistence = kvtest::kAllPersistence[m];
      SCOPED_TRACE(kvtest::PersistenceName(persistence));
      const std::vector<CrashState> states = kvtest::CrashStates(*recording, persistence, &error);
      ASSERT_FALSE(states.empty()) << error;
      EXPECT_EQ(Leaves(states, c.content, c.bAfterEnd), c.possible[m])
          << (c.content ? c.content->substr(0, 8) : "(none)")
          << (c.bAfterEnd ? " after the end" : "");
    }
  }
}

TEST(CrashStateModel, StatesAreDistinctAndTheRunsEndIsAmongThem) {
  std::string error;
  const std::optional<Recording> recording =
      Replayed({kOpenFolder, kCreateTemp, kWriteTemp, kSyncTemp, kCloseTemp, kRename, kSyncFolder},
               &error);
  ASSERT_TRUE(recording.has_value()) << error;
  EXPECT_EQ(recording->after.Content(0, "f"), "new!");
  EXPECT_EQ(recording->after.Content(0, "f.tmp"), std::nullopt);
  const std::vector<CrashState> states =
      kvtest::CrashStates(*recording, Persistence::kWeak, &error);
  std::vector<std::string> keys;
  for (const CrashState& state : states) {
    keys.push_back(state.image.Key());
    EXPECT_FALSE(state.how.empty());
  }
  std::sort(keys.begin(), keys.end());
  EXPECT_EQ(std::adjacent_find(keys.begin(), keys.end()), keys.end());
  EXPECT_TRUE(std::any_of(states.begin(), states.end(), [&](const CrashState& state) {
    return state.bAfterEnd && state.image.Key() == recording->after.Key();
  }));
}

TEST(CrashStateModel, WhatTheModelCannotFollowStopsTheReplay) {
  const std::string kOpenF = R"(openat(3</d>, "f", O_RDWR) = 4</d/f>)";
  const struct {
    const char* pszCase;
    std::vector<std::string> lines;
    const char* pszError;
  } cases[] = {
      {"unknown call", {kOpenFolder, "frobnicate(3</d>) = 0"}, "does not know"},
      {"folder made", {kOpenFolder, R"(mkdirat(3</d>, "sub", 0755) = 0)"}, "cannot follow"},
      {"renamed away",
       {kOpenFolder, R"(renameat(3</d>, "f", AT_FDCWD</w>, "/e/f") = 0)"},
       "cannot follow"},
      {"writev",
       {kOpenFolder, kOpenF, R"(writev(4</d/f>, [{iov_base="ab", iov_len=2}], 1) = 2)"},
       "cannot follow"},
      {"cut short", {kOpenFolder, kOpenF, R"(write(4</d/f>, "ab"..., 300) = 300)"}, "cut short"},
      {"name missing", {kOpenFolder, R"(openat(3</d>, "g", O_RDONLY) = 4</d/g>)"}, "disagree"},
      {"split call", {kOpenFolder, R"(fsync(3</d> <unfinished ...>)"}, "split"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.pszCase);
    std::string error;
    EXPECT_FALSE(Replayed(c.lines, &error).has_value());
    EXPECT_NE(error.find(c.pszError), std::string::npos) << error;
    EXPECT_NE(error.find("trace line " + std::to_string(c.lines.size()) + ":"), std::string::npos)
        << error;
  }
  // Calls outside the watched folders change nothing and pass.
  std::string error;
  const std::optional<Recording> recording =
      Replayed({R"(openat(AT_FDCWD</w>, "/e/x", O_WRONLY|O_CREAT|O_TRUNC, 0644) = 3</e/x>)",
                R"(write(3</e/x>, "abc", 3) = 3)", R"(mkdir("/e/sub", 0755) = 0)",
                R"(write(1<pipe:[7]>, "hello", 5) = 5)"},
               &error);
  ASSERT_TRUE(recording.has_value()) << error;
  EXPECT_TRUE(recording->ops.empty());
}

}  // namespace
