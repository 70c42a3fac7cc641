// Test support: every state a power loss may leave the watched folders
// in, at any point of a recorded run (crash_replay.h), under three models
// of what a file system keeps of what it was told:
//
//   weak   Each file's data operations (writes, truncations, its bits)
//          form one stream, each folder's entry operations (create, link,
//          unlink, rename) another. fsync or fdatasync of a file makes its
//          stream durable up to that call, of a folder its entries; sync
//          and syncfs everything. After a crash each stream holds a prefix
//          of its operations that reaches at least its last such barrier,
//          whatever the other streams hold; the first write it lost may
//          have landed half (its first half) or as zeros.
//   ext4   data=ordered with delayed allocation: one ordered journal holds
//          every entry operation, truncation and change of bits, and any
//          fsync commits all of it; data goes to disk a whole 4 KiB page
//          at a time, each file's pages in the order written, a file
//          growing as they land; an fsync of a file makes its own data
//          durable.
//   ext4+auto_da_alloc  As ext4, and a rename over an existing name
//          carries the renamed file's data written before it (ext4's
//          default, auto_da_alloc).
//
// A power loss after the run's last call is one of the points: what it
// may leave is marked, as the states a run that reported success may end in.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "testing/crash_replay.h"

namespace kvtest {

enum class Persistence { kWeak, kExt4, kExt4AutoDaAlloc };
inline constexpr Persistence kAllPersistence[] = {Persistence::kWeak, Persistence::kExt4,
                                                  Persistence::kExt4AutoDaAlloc};

// "weak", "ext4", "ext4+auto_da_alloc".
std::string_view PersistenceName(Persistence persistence);

struct CrashState {
  FolderImage image;
  // A power loss after the last call may leave it.
  bool bAfterEnd = false;
  // The first way found to reach it: where the power went and what each
  // stream lost, for reports; and the first from after the last call.
  std::string how;
  std::string howAfterEnd;
};

// The distinct states (by FolderImage::Key) that `persistence` allows
// after a power loss at any point of `recording`, in the order found.
// Empty, and why, when there are more ways than a test can go through.
std::vector<CrashState> CrashStates(const Recording& recording, Persistence persistence,
                                    std::string* pError);

}  // namespace kvtest
