// The rewrite of one rc file, from the lock to the removal of its backup.
//
// A rewriting run opens the folder that holds the rc file once and does
// every later step relative to that descriptor, by name: after Lock no path
// of the rc file is resolved again, so a folder on the path that someone
// renames or swaps for a link meanwhile cannot send any step elsewhere.
// Messages name the paths as they were given. The names beside the rc file
// ("<rc>.old", "<rc>.tmpXXXXXX") are those of kvfiletool/side_names.h.
//
// The steps, and what a crash after each leaves; the rc name names a whole
// file throughout:
//   Lock     The folder is opened and an exclusive flock taken on it, which
//            the kernel drops when the process ends. Nothing has changed.
//   Read     The rc file is opened in the folder and read; its mode, owner
//            and group are noted, and the descriptor it was read through
//            stays open until Replace. Then, only while the lock is held,
//            the backup and temporary files an interrupted run left are
//            removed.
//   Replace  1. "<rc>.old" becomes a hard link to the rc file where the rc
//               name still links the file read, otherwise a 0600 copy of
//               the read descriptor's bytes. A crash leaves it beside the
//               untouched rc file, for the next locked run to remove.
//            2. "<rc>.tmpXXXXXX" is created exclusively, never through a
//               link, gets the old file's owner and group (as far as this
//               process may give them) and its mode without write for
//               others, and is written and synced. A crash leaves it and the
//               backup, both removed by the next locked run.
//            3. It is renamed over the rc name: the new file stands whole.
//            4. The folder is synced: the rename survives a power loss.
//            5. "<rc>.old" is removed; a crash before leaves it as in 1.
// A folder that may be written but not read is held by an O_PATH handle:
// there is no lock, no clean-up and no folder sync then, the rest as above.
// The steps come in this order, each once: Read before a successful Lock,
// or Replace before a successful Read, is a programming error and stops the
// process.
#pragma once

#include <sys/stat.h>

#include <string>

#include "kvfiletool/file_handle.h"
#include "kvfiletool/rc_info.h"
#include "tool/folder_lock.h"

class RcRewrite {
 public:
  explicit RcRewrite(std::string rcPath);

  // Opens and locks the rc file's folder, waiting up to `nWaitMs`
  // milliseconds for another run. 0, or 1 (reported, naming the rc path)
  // when the folder cannot be opened or stays locked.
  int Lock(int nWaitMs);

  // Reads the rc file through the folder into `pRcInfo`: ReadRcFile's
  // results and messages. On success clears what interrupted runs left.
  int Read(RcInfo* pRcInfo);

  // Replaces the rc file with the record, behind a backup that is removed
  // afterwards whatever the outcome. 0, or 1 (reported): naming the backup
  // when it cannot be made, the rc path when the new file cannot be written.
  int Replace(const RcInfo* pRcInfo);

 private:
  enum class Step { kNone, kLocked, kRead, kReplaced };

  std::string path_;
  std::string name_;
  Step done_ = Step::kNone;
  FolderLock lock_;
  LockState lockState_ = LockState::kUnsupported;
  // The stream the rc file was read through, open from Read to Replace:
  // the backup is made of this file, whatever its name links by then.
  UniqueFile readFile_;
  struct stat read_ {};
};
