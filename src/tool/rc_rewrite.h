// The rewrite of one rc file: every change the tool makes in the rc file's
// folder, from the lock to the removal of the backup, on the atomic
// replacement of kvfiletool/atomic_file.h.
//
// Why a backup: the new file replaces the old one by a rename, so the old
// settings are never at risk while the new ones are written. "<rc>.old"
// holds the old file under a name of its own from before the new file is
// written until the new one is on disk, so that a rename the folder cannot
// make durable can be undone: the backup goes back under the rc name and
// the failed run leaves the rc file as it was. Meanwhile whoever looks finds
// the previous settings beside the rc file, as the tool has always kept
// them there.
//
// Every step after Lock works relative to the folder's descriptor, by name:
// no path of the rc file is resolved again, so a folder on the path that is
// renamed or swapped for a link meanwhile cannot send any step elsewhere.
// Messages name the paths as given. The names beside the rc file are those
// of kvfiletool/side_names.h.
//
// Calling sequence
//   RcRewrite rewrite(path);   // or RcRewrite(path, &printInstead): a dry run
//   rewrite.Lock(nWaitMs);     // 0, or 1
//   rewrite.Read(pRcInfo);     // 0, 1 or 5; then the caller changes the record
//   rewrite.Replace(pRcInfo);  // 0, or 1
// Each step once, in this order, and each only after the one before it
// returned 0; any other order is a programming error, caught by KV_ASSERT.
// After a failure nothing more is called: destroying the object closes the
// folder, which drops the lock. A dry run takes the same steps but opens
// and locks nothing (Read reads the path), and Replace prints the new file
// instead of writing anything.
//
// States: what stands on disk and what the object holds; what a crash (a
// SIGKILL, a power loss) leaves. The rc name names a whole file throughout:
// the old one until the rename, then the new one, which was synced before
// it, so that even a power loss, which keeps only what was synced, finds
// one of the two whole (and after a power loss each name beside it may
// stand or be gone, whole or not).
//   new       Holds nothing.                   Crash: nothing changed.
//     | Lock
//   locked    The folder open and flock'ed (unlocked where the file system
//             refuses locks; a folder that may be written but not read is
//             held by an O_PATH handle: no lock, no clean-up, no folder
//             sync).                           Crash: nothing changed; the
//                                              kernel drops the lock.
//     | Read
//   read      The rc file read through a descriptor that stays open until
//             Replace, its status noted. With the lock held, regular files
//             named "<rc>.old" and "<rc>.tmpXXXXXX" that an interrupted run
//             left were removed.               Crash: nothing changed.
//     | Replace
//             1. "<rc>.old": a hard link where the rc name still links the
//                file read, otherwise a 0600 copy of what was read, made
//                from the read descriptor.     Crash: it stands beside the
//                                              untouched rc file.
//             2. "<rc>.tmpXXXXXX": created exclusively, never through a
//                link, given the old file's owner, group and bits
//                (AttributesReplacing), written, synced.
//                                              Crash: it and the backup
//                                              stand beside the rc file.
//             3. Renamed over the rc name.     Crash: the new file stands,
//                                              the backup beside it; a
//                                              power loss may undo the
//                                              rename (the old file, whole).
//             4. The folder synced.            Crash after: a power loss
//                                              keeps the new file.
//             5. "<rc>.old" removed.
//   replaced  The folder still open and locked until the object goes.
// Whatever a crash leaves beside the rc file, the next locked run removes
// (state "read").
//
// What a power loss leaves is computed, not only reasoned: PowerLoss.*
// (src/end_to_end/power_loss_test.cc) traces runs, replays their calls into
// a model of the folders and checks every state that three persistence
// models allow at every point (the weak one every POSIX file system meets,
// and ext4 with and without auto_da_alloc; for a plain run 31 and 13
// distinct states): the rc name holds the whole old or the whole new file,
// the new one once the run returned 0, and the next run succeeds on each.
// Without step 2's sync or step 4's, it finds the states that break.
//
// Error handling: every failure is reported once, as
// "Error: <path> :cannot open file !!" unless said otherwise, and returned.
//   Lock     The folder cannot be opened, or another run keeps it locked
//            for nWaitMs: 1, naming the rc path. Nothing changed.
//   Read     ReadRcFile's: 1 naming the rc path (missing, unreadable, not a
//            regular file, larger than 16 MiB), or 5 ("Error: invalid
//            printer name at rc-file !!"). Nothing changed.
//   Replace  The backup cannot be made: 1 naming "<rc path>.old"; nothing
//            changed (a folder standing at that name stays).
//            The new file cannot be created, written, synced, closed or
//            renamed: 1 naming the rc path; the temporary file and the
//            backup are removed; the rc name holds the old file.
//            The folder cannot be synced after the rename: the backup is
//            renamed back over the rc name (a copied backup first gets the
//            owner, group and bits the new file got), then 1 naming the rc
//            path; the rc name holds the old file. Should that rename fail
//            too, the new file stands, and the status is still 1.
//            The backup cannot be removed at the end: the run keeps its 0;
//            the next locked run removes it.
//            Dry run: the output cannot be written: 1 naming the output.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "kvfiletool/rc_info.h"
#include "os/handles.h"
#include "tool/lock_wait.h"

// Where a dry run prints the new file, and the name its messages give it.
struct PrintInstead {
  FILE* pFile = nullptr;
  const char* pszName = "";
};

class RcRewrite {
 public:
  // A rewrite of the rc file at `rcPath`, or a dry run of it printing to
  // `*pPrintInstead` (not null).
  explicit RcRewrite(std::string rcPath, const PrintInstead* pPrintInstead = nullptr);
  RcRewrite(const RcRewrite&) = delete;
  RcRewrite& operator=(const RcRewrite&) = delete;

  // Opens and locks the rc file's folder, waiting up to `nWaitMs`
  // milliseconds for another run.
  int Lock(int nWaitMs);

  // Reads the rc file through the folder into `pRcInfo`, then clears what
  // interrupted runs left beside it.
  int Read(RcInfo* pRcInfo);

  // Replaces the rc file with the record, behind a backup that is gone
  // afterwards.
  int Replace(const RcInfo* pRcInfo);

 private:
  enum class Step { kNone, kLocked, kRead, kReplaced };

  int Print(const RcInfo* pRcInfo) const;
  int UndoRename(const std::string& backupName, int nCopyFd) const;

  std::string path_;
  std::string name_;
  PrintInstead printInstead_;
  bool bDryRun_ = false;
  Step done_ = Step::kNone;
  UniqueFd folder_;
  LockState lockState_ = LockState::kUnsupported;
  // The stream the rc file was read through, open from Read to Replace: the
  // backup is made of this file, whatever its name links by then.
  UniqueFile readFile_;
  struct stat read_ {};
};
