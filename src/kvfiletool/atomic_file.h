// Replacing a file so that no reader ever sees it half written: the new
// content goes to a file created beside the old one, which is synced and
// renamed over the name. Everything happens relative to one descriptor of
// the folder, so that a folder on the path that is renamed or swapped for a
// link meanwhile cannot send the new file elsewhere.
//
// Calling sequence: Begin (creates the temporary file), Write, Commit
// (sync, close, rename). Whatever is not committed is removed when the
// writer goes out of scope. Commit does not sync the
// folder: the caller does (SyncFolder), and decides what a failure then
// means, as the new file already stands under the name.
#pragma once

#include <sys/stat.h>
#include <sys/types.h>

#include <string>
#include <string_view>

#include "os/handles.h"

// What a new file gets before it takes its name. -1 leaves the owner or the
// group that creation gave.
struct NewFileAttributes {
  mode_t nMode = 0600;
  uid_t nUid = static_cast<uid_t>(-1);
  gid_t nGid = static_cast<gid_t>(-1);
};

// What a file replacing the one `pReplaced` describes (null: none) gets: its
// owner and group, and its permission bits without write for others, set-ID
// and sticky bits (mode & 0775), so that a replaced file never becomes
// writable past the tool's checks; a file that replaces none gets 0664:
// everyone may read settings (the print filter), only the owner and the
// group write them.
NewFileAttributes AttributesReplacing(const struct stat* pReplaced);

// Gives the file `nFd` the owner and group of `attributes` where this
// process may give both, otherwise the group alone where it is a member,
// then the mode (after the owner, whose change would clear parts of it).
// Best effort: a refused change is no failure.
void ApplyAttributes(int nFd, const NewFileAttributes& attributes);

// Opens the folder `dir` for the operations of a replacement: for reading
// where allowed (it can then be locked, listed and synced), otherwise as a
// bare O_PATH handle, which still anchors the *at calls in a folder the
// caller may write but not read. Invalid when neither works.
UniqueFd OpenFolder(const std::string& dir);

// Creates a new, empty file beside `name` in the folder `nDirFd`, under a
// temporary name (side_names.h), exclusively and never through a link;
// mode 0600 until changed. Its name goes to `*pTempName`. Invalid when no
// such file can be made.
UniqueFd CreateTempFileAt(int nDirFd, std::string_view name, std::string* pTempName);

// Makes the folder's entries durable. A file system that cannot sync a
// folder says EINVAL, and an O_PATH handle cannot be synced (EBADF): there
// is nothing more to do then, and that is no failure.
bool SyncFolder(int nDirFd);

class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Creates the temporary file beside `name` in `nDirFd` and gives it
  // `attributes` (ApplyAttributes). False when it cannot be created. The
  // folder's descriptor must stay open until the writer is gone.
  bool Begin(int nDirFd, std::string_view name, const NewFileAttributes& attributes);

  // Writes all of `content` to the temporary file, after what came before;
  // between Begin and Commit. False on a failure, which fails the Commit.
  bool Write(std::string_view content);

  // Syncs and closes the temporary file and renames it over the name. False
  // on any failure, and the temporary file is gone; the name then still
  // holds what it held.
  bool Commit();

 private:
  void Discard();

  int nDirFd_ = -1;
  std::string name_;
  std::string tempName_;
  UniqueFd file_;
  bool bWriteFailed_ = false;
  bool bTempExists_ = false;
};
