// Replacing a file so that no reader ever sees it half written, and success
// means the new content is on disk. Everything happens relative to one
// descriptor of the folder, so that a folder on the path that is renamed or
// swapped for a link meanwhile cannot send the new file elsewhere.
#pragma once

#include <sys/types.h>

#include <cstdio>
#include <string>
#include <string_view>

#include "kvfiletool/file_handle.h"

// What a new file gets before it takes its name. -1 leaves the owner or the
// group that creation gave.
struct NewFileAttributes {
  mode_t nMode = 0600;
  uid_t nUid = static_cast<uid_t>(-1);
  gid_t nGid = static_cast<gid_t>(-1);
};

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

// Usage: Begin(folder, name, attributes), write through Stream(), Commit().
// Anything that is not committed is discarded when the writer goes out of
// scope. The folder's descriptor must stay open until then.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Creates the temporary file beside `name` in `nDirFd` and gives it the
  // owner and group of `attributes` as far as this process may, then its
  // mode, all through its descriptor (best effort: a refused change is no
  // failure; the file then keeps mode 0600). False when it cannot be created.
  bool Begin(int nDirFd, std::string_view name, const NewFileAttributes& attributes);

  // The stream to write the new content to; valid between Begin and Commit.
  FILE* Stream() const { return pFile_.get(); }

  // Flushes, syncs and closes the temporary file, renames it over the name
  // and syncs the folder. False on any failure; the temporary file is gone
  // either way. Only a failing folder sync leaves the new file in place.
  bool Commit();

 private:
  void Discard();

  int nDirFd_ = -1;
  std::string name_;
  std::string tempName_;
  UniqueFile pFile_;
  bool bTempExists_ = false;
};
