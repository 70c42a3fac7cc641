// Test support: a model of the folders a run changes, and the replay of a
// traced run's system calls into it (strace_trace.h): which call did what
// to which name and which file, in order, so that crash_states.h can work
// out what a power loss at any point may leave.
//
// The model holds names, files (by number, so hard links are two names of
// one file), their bytes and permission bits; it follows descriptors and
// their offsets, reopening through /proc/self/fd, and the *at calls of a
// folder's descriptor. Owners and times are not modelled. A call it does
// not know, or one it knows but cannot model on a watched folder (a
// folder made in it, a rename out of it, writev to one of its files),
// ends the replay with a message saying so: nothing is passed over.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "testing/strace_trace.h"

namespace kvtest {

// A folder whose names a recording follows: every name in it, or only
// those that start with `namePrefix` (in a folder others use too, such as
// the marker's).
struct WatchedFolder {
  std::string path;        // absolute, as the program names it
  std::string namePrefix;  // empty: every name
};

struct FileImage {
  std::string data;
  unsigned nMode = 0600;
};

// What the watched folders hold: for each folder (in the order of the
// WatchedFolder list) its names, each naming a file by number.
struct FolderImage {
  std::vector<std::map<std::string, int>> names;
  std::map<int, FileImage> files;

  // The bytes of the file `name` names in folder `nFolder`; nullopt when
  // the name is not there.
  std::optional<std::string> Content(size_t nFolder, const std::string& name) const;
  // A text two images share exactly when they hold the same names with
  // the same bytes, bits and hard links (whatever the files' numbers).
  std::string Key() const;
};

enum class OpKind {
  kCreate,  // a new file, under a name (or none: O_TMPFILE)
  kLink,    // another name for a file
  kUnlink,
  kRename,  // within one folder
  kWrite,
  kTruncate,
  kChmod,
  kSyncFile,    // fsync or fdatasync of a file
  kSyncFolder,  // fsync of a folder
  kSyncAll,     // sync, syncfs
};

// One change a call made, or one sync.
struct FileOp {
  OpKind kind = OpKind::kWrite;
  int nFolder = -1;        // entry operations and folder syncs
  int nFile = -1;          // the file written, created, linked, renamed or synced
  std::string name;        // entry operations
  std::string to;          // a rename's new name
  bool bReplaces = false;  // a rename over a name that stood
  long long nOffset = 0;   // a write's
  std::string bytes;       // a write's
  long long nSize = 0;     // a truncation's
  unsigned nMode = 0;      // a creation's or chmod's
  std::string call;        // the call, decoded, for reports
};

// Whether `op` changes a folder's names (kCreate without a name does not).
bool IsEntryOp(const FileOp& op);

// Makes the change `op` describes (a sync changes nothing).
void ApplyOp(const FileOp& op, FolderImage* pImage);

struct Recording {
  std::vector<WatchedFolder> folders;
  FolderImage before;
  FolderImage after;  // `before` with every op applied
  std::vector<FileOp> ops;
  // A name for each file, for reports: the first it had.
  std::map<int, std::string> fileNames;
};

// What the watched folders hold now; nullopt (and why) when something in
// them is not a regular file.
std::optional<FolderImage> ReadFolders(const std::vector<WatchedFolder>& folders,
                                       std::string* pError);

// Makes the watched folders hold exactly `image`: their watched names are
// removed, then the image's files written with their bits, and their
// second names linked.
bool WriteFolders(const std::vector<WatchedFolder>& folders, const FolderImage& image,
                  std::string* pError);

// Replays `calls`, made by a program started with the watched folders as
// `before`, with file creation mask `nUmask`. nullopt, and why, at the
// first call the model does not know or cannot follow.
std::optional<Recording> ReplayCalls(const std::vector<TracedSyscall>& calls,
                                     const std::vector<WatchedFolder>& folders,
                                     const FolderImage& before, unsigned nUmask,
                                     std::string* pError);

}  // namespace kvtest
