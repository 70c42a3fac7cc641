/*
 * Follows a syscall trace through a model of the watched folders, and reads and writes such models
 * on disk. Replayer maps descriptor numbers to shared open-file descriptions and keeps a working
 * directory; each traced call is dispatched by name to a handler that resolves its paths to
 * Places, checks them against the model and turns any change into a FileOp, which Record applies
 * to the current image and appends to the recording. A call it cannot follow inside a watched
 * folder, or one that contradicts the model, stops the replay with an error. ReadFolders builds a
 * starting image from the folders' regular files, WriteFolders puts an image back on disk, and Key
 * reduces an image to a string that ignores file numbers.
 */
#include "testing/crash_replay.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <set>
#include <utility>

#include "testing/whole_file.h"

namespace kvtest {

namespace {

// The descriptor number that stands for the working directory in a traced call; DescriptionOf
// never looks it up in fds_.
constexpr int kAtFdCwd = -100;

// `path` without empty and "." components, ".." taken back lexically.
std::string Normalized(const std::string& path) {
  std::vector<std::string> parts;
  size_t nStart = 0;
  // The loop runs once past the last '/', so the final component is seen too, and a ".." at the
  // top is dropped. Example: "a/./b/../c" gives a, then b, then b popped, then c, so "/a/c"; every
  // result begins with '/', even for a relative path.
  while (nStart <= path.size()) {
    size_t nEnd = path.find('/', nStart);
    if (nEnd == std::string::npos) nEnd = path.size();
    const std::string part = path.substr(nStart, nEnd - nStart);
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    nStart = nEnd + 1;
  }
  std::string out;
  for (const std::string& part : parts) out += "/" + part;
  return out.empty() ? "/" : out;
}

// ReadFolders, ClearFolder and Resolve all decide by this one prefix test whether a name is
// watched.
bool Watches(const WatchedFolder& folder, const std::string& name) {
  return name.starts_with(folder.namePrefix);
}

// An open file description, shared by descriptors that dup one another.
struct Description {
  // kOutside descriptions carry only a path, kFolder ones an index into recording_.folders, kFile
  // ones a model file number. Dup shares one object between descriptor numbers, so nOffset moves
  // for all of them, as the kernel's offset does.
  enum class Kind { kOutside, kFolder, kFile } kind = Kind::kOutside;
  int nFolder = -1;
  int nFile = -1;
  // Where the next plain write lands; Read, Seek and Write keep it, and pwrite64 leaves it alone.
  long long nOffset = 0;
  // Set from O_APPEND at open; each plain write first moves nOffset to the file's end.
  bool bAppend = false;
  std::string path;  // outside the watched folders: as strace showed it
};

// Where a name leads.
struct Place {
  enum class Kind {
    kOutside,         // outside the watched folders
    kFolder,          // a watched folder itself
    kEntry,           // a watched name in a watched folder
    kUnwatchedEntry,  // another name in a watched folder
    kDescription,     // /proc/self/fd/N, or a descriptor with AT_EMPTY_PATH
  } kind = Kind::kOutside;
  // nFolder indexes recording_.folders for the three watched kinds and is -1 otherwise; name is
  // the part after the folder path, path the normalized absolute path, and description is set only
  // for kDescription.
  int nFolder = -1;
  std::string name;
  std::string path;
  std::shared_ptr<Description> description;
};

// A kDescription place counts as not watched here even when its descriptor is a watched file;
// callers that care test that kind themselves, as Truncate does.
bool IsWatched(const Place& place) {
  return place.kind == Place::Kind::kFolder || place.kind == Place::Kind::kEntry ||
         place.kind == Place::Kind::kUnwatchedEntry;
}

// Replays one trace in order: descriptors, working directory and current_ left by one call are
// what the next call is checked against.
class Replayer {
 public:
  Replayer(const std::vector<WatchedFolder>& folders, const FolderImage& before, unsigned nUmask)
      : nUmask_(nUmask) {
    recording_.folders = folders;
    // Folder paths are normalized once so Resolve can compare them as plain strings with
    // normalized call paths.
    for (WatchedFolder& folder : recording_.folders) folder.path = Normalized(folder.path);
    recording_.before = before;
    // Gives names one map per folder even when the image passed has fewer, so every folder index
    // has a map.
    recording_.before.names.resize(folders.size());
    current_ = recording_.before;
    // New files are numbered past the highest number the starting image uses, so no created file
    // takes an existing number. Example: files 1 and 4 give nNextFile_ 5.
    for (const auto& [nFile, file] : current_.files) nNextFile_ = std::max(nNextFile_, nFile + 1);
    // Seeds fileNames with the starting names, so reports can name files by number.
    for (size_t f = 0; f < current_.names.size(); ++f) {
      for (const auto& [name, nFile] : current_.names[f]) recording_.fileNames.emplace(nFile, name);
    }
  }

  bool Replay(const TracedSyscall& call);
  const std::string& Error() const { return error_; }
  // Leaves recording_ moved-from, so it is called once, after the last Replay.
  Recording Finish() {
    recording_.after = current_;
    return std::move(recording_);
  }

 private:
  using Handler = bool (Replayer::*)(const TracedSyscall&);
  // Names missing from this map fail the replay.
  static const std::map<std::string, Handler, std::less<>>& Handlers();

  // Overwrites error_ with the trace line, the reason and the call's text, and returns false so
  // handlers can end with return Fail(...).
  bool Fail(const TracedSyscall& call, const std::string& why) {
    error_ = "trace line " + std::to_string(call.nLine) + ": " + why + ": " + call.text;
    return false;
  }
  bool Disagree(const TracedSyscall& call, const std::string& what) {
    return Fail(call, "the model and the kernel disagree (" + what + ")");
  }
  bool NotModelled(const TracedSyscall& call) {
    return Fail(call, "a change in a watched folder that the model cannot follow");
  }

  std::shared_ptr<Description> DescriptionOf(const std::string& arg);
  std::optional<Place> Resolve(const TracedSyscall& call, const std::string& dirArg,
                               size_t nNameArg);
  std::optional<int> FileAt(const Place& place) const;
  void Record(FileOp op, const TracedSyscall& call);
  int NewFile(const std::string& name, unsigned nMode, const TracedSyscall& call, int nFolder);

  bool Ignore(const TracedSyscall& /*call*/) { return true; }
  bool Open(const TracedSyscall& call);
  bool OpenPlace(const TracedSyscall& call, const Place& place, const std::string& flags,
                 unsigned nMode);
  bool Close(const TracedSyscall& call);
  bool Dup(const TracedSyscall& call);
  bool Fcntl(const TracedSyscall& call);
  bool Read(const TracedSyscall& call);
  bool Seek(const TracedSyscall& call);
  bool Write(const TracedSyscall& call);
  bool WriteOther(const TracedSyscall& call);
  bool Truncate(const TracedSyscall& call);
  bool Sync(const TracedSyscall& call);
  bool SyncAll(const TracedSyscall& call);
  bool Chmod(const TracedSyscall& call);
  bool Link(const TracedSyscall& call);
  bool Unlink(const TracedSyscall& call);
  bool Rename(const TracedSyscall& call);
  bool MakeOther(const TracedSyscall& call);
  bool OnDescriptorOnly(const TracedSyscall& call);
  bool Mmap(const TracedSyscall& call);

  // before, fileNames and ops as built so far; after is set only by Finish.
  Recording recording_;
  // The starting image with every recorded op applied; handlers check each call against it.
  FolderImage current_;
  // Descriptor number to description for descriptors opened or duplicated in the trace; numbers
  // not here are taken as inherited and outside.
  std::map<int, std::shared_ptr<Description>> fds_;
  // Base for relative names given without a directory descriptor; it changes only when strace
  // prints a path beside AT_FDCWD.
  std::string cwd_ = "/";
  int nNextFile_ = 1;
  // Applied to the mode of each file the trace creates, as the kernel would.
  unsigned nUmask_;
  std::string error_;
};

const std::map<std::string, Replayer::Handler, std::less<>>& Replayer::Handlers() {
  // The Ignore list holds calls that only read, or change owners, times or attributes the model
  // does not keep; calls that create things in a folder go to MakeOther instead.
  static const std::map<std::string, Handler, std::less<>> kHandlers = [] {
    std::map<std::string, Handler, std::less<>> handlers;
    // Calls that change nothing the model holds, wherever they point:
    // what they read, owners and times are not part of it.
    for (const char* pszName :
         {"execve",     "access",        "faccessat",   "faccessat2",  "stat",        "lstat",
          "fstat",      "newfstatat",    "statx",       "statfs",      "fstatfs",     "readlink",
          "readlinkat", "getdents",      "getdents64",  "getcwd",      "flock",       "fadvise64",
          "pread64",    "preadv",        "preadv2",     "poll",        "ppoll",       "select",
          "pselect6",   "pipe",          "pipe2",       "socket",      "socketpair",  "connect",
          "bind",       "listen",        "accept",      "accept4",     "sendto",      "sendmsg",
          "recvfrom",   "recvmsg",       "getsockname", "getpeername", "getsockopt",  "setsockopt",
          "shutdown",   "epoll_create1", "epoll_ctl",   "epoll_wait",  "epoll_pwait", "eventfd2",
          "signalfd4",  "memfd_create",  "getxattr",    "lgetxattr",   "fgetxattr",   "listxattr",
          "llistxattr", "flistxattr",    "fchown",      "fchownat",    "chown",       "lchown",
          "utimensat",  "futimesat",     "utime",       "utimes"}) {
      handlers.emplace(pszName, &Replayer::Ignore);
    }
    for (const char* pszName : {"open", "openat", "creat"})
      handlers.emplace(pszName, &Replayer::Open);
    handlers.emplace("close", &Replayer::Close);
    for (const char* pszName : {"dup", "dup2", "dup3"}) handlers.emplace(pszName, &Replayer::Dup);
    handlers.emplace("fcntl", &Replayer::Fcntl);
    for (const char* pszName : {"read", "readv"}) handlers.emplace(pszName, &Replayer::Read);
    handlers.emplace("lseek", &Replayer::Seek);
    for (const char* pszName : {"write", "pwrite64"}) handlers.emplace(pszName, &Replayer::Write);
    // Calls that can write through a descriptor in ways Write does not follow: let through only
    // while every descriptor they name is outside the watched folders.
    for (const char* pszName :
         {"writev", "pwritev", "pwritev2", "sendfile", "copy_file_range", "splice", "fallocate",
          "sync_file_range", "ioctl", "fsetxattr", "fremovexattr"}) {
      handlers.emplace(pszName, &Replayer::OnDescriptorOnly);
    }
    for (const char* pszName : {"ftruncate", "truncate"})
      handlers.emplace(pszName, &Replayer::Truncate);
    for (const char* pszName : {"fsync", "fdatasync"}) handlers.emplace(pszName, &Replayer::Sync);
    // sync and syncfs are both recorded as one whole flush, whatever descriptor syncfs names.
    for (const char* pszName : {"sync", "syncfs"}) handlers.emplace(pszName, &Replayer::SyncAll);
    for (const char* pszName : {"fchmod", "fchmodat", "chmod"})
      handlers.emplace(pszName, &Replayer::Chmod);
    for (const char* pszName : {"link", "linkat"}) handlers.emplace(pszName, &Replayer::Link);
    for (const char* pszName : {"unlink", "unlinkat", "rmdir"})
      handlers.emplace(pszName, &Replayer::Unlink);
    for (const char* pszName : {"rename", "renameat", "renameat2"})
      handlers.emplace(pszName, &Replayer::Rename);
    // Anything these create or change under a watched name stops the replay; MakeOther picks the
    // name argument per call.
    for (const char* pszName : {"mkdir", "mkdirat", "mknod", "mknodat", "symlink", "symlinkat",
                                "setxattr", "lsetxattr", "removexattr", "lremovexattr"}) {
      handlers.emplace(pszName, &Replayer::MakeOther);
    }
    handlers.emplace("mmap", &Replayer::Mmap);
    return handlers;
  }();
  return kHandlers;
}

bool Replayer::Replay(const TracedSyscall& call) {
  const auto& handlers = Handlers();
  const auto it = handlers.find(call.name);
  // The name is checked before the result, so an unknown call fails the replay even when it failed
  // in the kernel.
  if (it == handlers.end()) return Fail(call, "a call the model does not know");
  // A failed call changed nothing; an injected one never reached the kernel.
  if (call.nResult < 0 || call.bInjected) return true;
  return (this->*(it->second))(call);
}

std::shared_ptr<Description> Replayer::DescriptionOf(const std::string& arg) {
  // Returns null only when the argument does not parse as a descriptor.
  const std::optional<FdArg> fd = FdArgOf(arg);
  if (!fd) return nullptr;
  // AT_FDCWD gives a fresh outside description whose path is the working directory; when strace
  // printed a path beside it, that path becomes cwd_ first.
  if (fd->nFd == kAtFdCwd) {
    if (!fd->path.empty()) cwd_ = fd->path;
    auto description = std::make_shared<Description>();
    description->path = cwd_;
    return description;
  }
  const auto it = fds_.find(fd->nFd);
  if (it != fds_.end()) return it->second;
  // Inherited, as standard output: outside whatever is watched.
  auto description = std::make_shared<Description>();
  // Not stored in fds_, so an offset moved on it is lost and the next call on that number gets a
  // new description.
  description->path = fd->path;
  return description;
}

std::optional<Place> Replayer::Resolve(const TracedSyscall& call, const std::string& dirArg,
                                       size_t nNameArg) {
  // nullopt when the name argument is missing or not a string, or the directory argument is not a
  // descriptor; callers report these as unreadable arguments.
  if (nNameArg >= call.args.size()) return std::nullopt;
  const std::optional<std::string> name = StringArg(call.args[nNameArg]);
  if (!name) return std::nullopt;
  Place place;
  static constexpr std::string_view kProcFd = "/proc/self/fd/";
  // A /proc/self/fd/N name reopens what descriptor N refers to, whatever folder it is in;
  // "/proc/self/fd/7" looks up "7".
  if (name->starts_with(kProcFd)) {
    place.kind = Place::Kind::kDescription;
    place.description = DescriptionOf(name->substr(kProcFd.size()));
    if (place.description == nullptr) return std::nullopt;
    return place;
  }
  std::string base = cwd_;
  if (!dirArg.empty()) {
    const std::shared_ptr<Description> dir = DescriptionOf(dirArg);
    if (dir == nullptr) return std::nullopt;
    // A watched folder's descriptor resolves against the folder's own path, any other against the
    // path recorded for it.
    base =
        dir->kind == Description::Kind::kFolder ? recording_.folders[dir->nFolder].path : dir->path;
  }
  // Absolute names ignore the base. Example: with cwd_ "/w" and name "../d/x", the path is "/d/x".
  place.path = Normalized(name->starts_with('/') ? *name : base + "/" + *name);
  // Folders are tried in order and the first match wins. With folder "/d": "/d" is the folder,
  // "/d/x" an entry named "x", and "/d/sub/x" is outside unless "/d/sub" is itself a watched
  // folder.
  for (size_t f = 0; f < recording_.folders.size(); ++f) {
    const WatchedFolder& folder = recording_.folders[f];
    place.nFolder = static_cast<int>(f);
    if (place.path == folder.path) {
      place.kind = Place::Kind::kFolder;
      return place;
    }
    if (place.path.starts_with(folder.path + "/") &&
        place.path.find('/', folder.path.size() + 1) == std::string::npos) {
      place.name = place.path.substr(folder.path.size() + 1);
      place.kind = Watches(folder, place.name) ? Place::Kind::kEntry : Place::Kind::kUnwatchedEntry;
      return place;
    }
  }
  // Reset because the loop leaves the last folder's index in it.
  place.nFolder = -1;
  return place;
}

// The model's file number behind a place; nullopt for folders, outside places, unwatched entries,
// descriptors that are not files and watched names the image does not hold.
std::optional<int> Replayer::FileAt(const Place& place) const {
  if (place.kind == Place::Kind::kDescription) {
    if (place.description->kind != Description::Kind::kFile) return std::nullopt;
    return place.description->nFile;
  }
  if (place.kind != Place::Kind::kEntry) return std::nullopt;
  const auto& names = current_.names[place.nFolder];
  const auto it = names.find(place.name);
  if (it == names.end()) return std::nullopt;
  return it->second;
}

// The call's text with the long strings cut (written bytes), for reports.
std::string Shortened(const std::string& text) {
  // Quoted strings of up to kKept + 3 = 27 characters are kept whole; longer ones keep the opening
  // quote and 24 characters, then "\"...". Text between strings is copied as is, and an unmatched
  // last quote ends the scan, leaving the rest to the final append.
  constexpr size_t kKept = 24;
  std::string out;
  size_t nFrom = 0;
  for (size_t nOpen = text.find('"'); nOpen != std::string::npos; nOpen = text.find('"', nFrom)) {
    const size_t nClose = text.find('"', nOpen + 1);
    if (nClose == std::string::npos) break;
    out.append(text, nFrom, nOpen - nFrom);
    if (nClose - nOpen - 1 > kKept + 3) {
      // Not inside an escape such as \x0a.
      size_t nCut = nOpen + 1 + kKept;
      // A backslash fewer than 4 characters before the cut moves the cut back to it. Example: a
      // backslash 22 characters into the string gives nCut - nEscape = 2, so 22 characters are
      // kept and the escape is dropped whole.
      const size_t nEscape = text.rfind('\\', nCut - 1);
      if (nEscape != std::string::npos && nEscape > nOpen && nCut - nEscape < 4) nCut = nEscape;
      out.append(text, nOpen, nCut - nOpen).append("\"...");
    } else {
      out.append(text, nOpen, nClose - nOpen + 1);
    }
    nFrom = nClose + 1;
  }
  return out.append(text, nFrom);
}

void Replayer::Record(FileOp op, const TracedSyscall& call) {
  // Only write and pwrite64 carry file bytes in their text, so only theirs is shortened.
  op.call = call.name == "write" || call.name == "pwrite64" ? Shortened(call.text) : call.text;
  // Applied before it is stored, so later handlers see the change through current_ and FileAt.
  ApplyOp(op, &current_);
  recording_.ops.push_back(std::move(op));
}

int Replayer::NewFile(const std::string& name, unsigned nMode, const TracedSyscall& call,
                      int nFolder) {
  FileOp op;
  op.kind = OpKind::kCreate;
  op.nFolder = nFolder;
  op.nFile = nNextFile_++;
  op.name = name;
  // The mode as the kernel sets it: 0666 under umask 022 gives 0644.
  op.nMode = nMode & ~nUmask_ & 07777;
  // An empty name, from O_TMPFILE, is listed as "(unnamed)"; with nFolder -1, ApplyOp gives the
  // file no name in any folder.
  recording_.fileNames.emplace(op.nFile, name.empty() ? "(unnamed)" : name);
  Record(op, call);
  return op.nFile;
}

bool Replayer::Open(const TracedSyscall& call) {
  const bool bAt = call.name == "openat";
  // open and creat take the name first; openat takes a directory descriptor first.
  const size_t nName = bAt ? 1 : 0;
  const std::optional<Place> place = Resolve(call, bAt ? call.args[0] : std::string(), nName);
  if (!place) return Fail(call, "unreadable arguments");
  // creat has no flags argument and behaves as open with these flags.
  std::string flags = call.name == "creat" ? "O_WRONLY|O_CREAT|O_TRUNC" : call.args[nName + 1];
  const size_t nModeArg = call.name == "creat" ? 1 : nName + 2;
  // A missing or unreadable mode falls back to 0600.
  const unsigned nMode = nModeArg < call.args.size()
                             ? static_cast<unsigned>(NumberArg(call.args[nModeArg]).value_or(0600))
                             : 0600;
  return OpenPlace(call, *place, flags, nMode);
}

bool Replayer::OpenPlace(const TracedSyscall& call, const Place& place, const std::string& flags,
                         unsigned nMode) {
  // Every successful open gets a new description with its own offset, even for a file already open
  // elsewhere.
  auto description = std::make_shared<Description>();
  description->bAppend = HasFlag(flags, "O_APPEND");
  // The path strace printed for the returned descriptor; for an outside place it is all the model
  // keeps.
  description->path = call.resultPath;
  const bool bWritable = HasFlag(flags, "O_WRONLY") || HasFlag(flags, "O_RDWR");
  switch (place.kind) {
    // Reopening through /proc/self/fd copies what the old descriptor refers to, but not its offset
    // or append flag.
    case Place::Kind::kDescription:
      description->kind = place.description->kind;
      description->nFolder = place.description->nFolder;
      description->nFile = place.description->nFile;
      description->path = place.description->path;
      break;
    case Place::Kind::kFolder:
      description->nFolder = place.nFolder;
      // O_TMPFILE on a watched folder makes an unnamed file, which gains a name only through a
      // later linkat.
      if (HasFlag(flags, "O_TMPFILE")) {
        description->kind = Description::Kind::kFile;
        description->nFile = NewFile("", nMode, call, -1);
      } else {
        description->kind = Description::Kind::kFolder;
      }
      break;
    case Place::Kind::kEntry: {
      // When strace printed a path for the new descriptor, it has to be the one Resolve worked
      // out.
      if (!call.resultPath.empty() && call.resultPath != place.path) {
        return Disagree(call, "the descriptor names " + call.resultPath);
      }
      std::optional<int> nFile = FileAt(place);
      // The call succeeded, so a missing name without O_CREAT, or an existing one under
      // O_CREAT|O_EXCL, means the model has gone wrong.
      if (!nFile && !HasFlag(flags, "O_CREAT")) return Disagree(call, place.name + " is not there");
      if (nFile && HasFlag(flags, "O_CREAT") && HasFlag(flags, "O_EXCL")) {
        return Disagree(call, place.name + " was there");
      }
      if (!nFile) {
        nFile = NewFile(place.name, nMode, call, place.nFolder);
      } else if (HasFlag(flags, "O_TRUNC") && bWritable) {
        FileOp op;
        op.kind = OpKind::kTruncate;
        op.nFile = *nFile;
        Record(op, call);
      }
      description->kind = Description::Kind::kFile;
      description->nFolder = place.nFolder;
      description->nFile = *nFile;
      break;
    }
    case Place::Kind::kUnwatchedEntry:
      // Creating or truncating an unwatched name in a watched folder cannot be shown by the model;
      // a plain open is tracked as an outside description.
      if (HasFlag(flags, "O_CREAT") || (HasFlag(flags, "O_TRUNC") && bWritable)) {
        return NotModelled(call);
      }
      break;
    case Place::Kind::kOutside:
      break;
  }
  // Overwrites any entry left under this number.
  fds_[static_cast<int>(call.nResult)] = description;
  return true;
}

bool Replayer::Close(const TracedSyscall& call) {
  // Unknown numbers are ignored; the description lives on while a dup of it is still in fds_.
  if (const std::optional<FdArg> fd = FdArgOf(call.args.at(0))) fds_.erase(fd->nFd);
  return true;
}

bool Replayer::Dup(const TracedSyscall& call) {
  std::shared_ptr<Description> description = DescriptionOf(call.args.at(0));
  if (description == nullptr) return Fail(call, "unreadable arguments");
  // Both numbers now share one description and so one offset. For dup2 and dup3 the target's old
  // entry is replaced; an untracked source gives the new number an outside description.
  fds_[static_cast<int>(call.nResult)] = description;
  return true;
}

bool Replayer::Fcntl(const TracedSyscall& call) {
  // Matches F_DUPFD and F_DUPFD_CLOEXEC; any other command leaves the model as it is.
  if (call.args.size() > 1 && call.args[1].starts_with("F_DUPFD")) return Dup(call);
  return true;
}

bool Replayer::Read(const TracedSyscall& call) {
  const std::shared_ptr<Description> description = DescriptionOf(call.args.at(0));
  // The result is the byte count read, so the shared offset advances by it.
  if (description != nullptr) description->nOffset += call.nResult;
  return true;
}

bool Replayer::Seek(const TracedSyscall& call) {
  const std::shared_ptr<Description> description = DescriptionOf(call.args.at(0));
  // lseek returns the new absolute offset.
  if (description != nullptr) description->nOffset = call.nResult;
  return true;
}

bool Replayer::Write(const TracedSyscall& call) {
  const std::shared_ptr<Description> description = DescriptionOf(call.args.at(0));
  if (description == nullptr) return Fail(call, "unreadable arguments");
  // Writes to outside descriptors are dropped; a write through a folder descriptor cannot be
  // followed.
  if (description->kind == Description::Kind::kOutside) return true;
  if (description->kind != Description::Kind::kFile) return NotModelled(call);
  const std::optional<std::string> bytes = StringArg(call.args.at(1));
  // The bytes are needed in full; a string strace cut at its -s length fails here.
  if (!bytes || bytes->size() < static_cast<size_t>(call.nResult)) {
    return Fail(call, "the written bytes are cut short (strace's -s)");
  }
  FileOp op;
  op.kind = OpKind::kWrite;
  op.nFile = description->nFile;
  // Only the bytes the kernel reports written are applied, so a short write stores a prefix.
  op.bytes = bytes->substr(0, static_cast<size_t>(call.nResult));
  if (call.name == "pwrite64") {
    // pwrite64's offset is its fourth argument, and the description's offset does not move.
    op.nOffset = NumberArg(call.args.at(3)).value_or(0);
  } else {
    if (description->bAppend) {
      // Example: with a 10-byte file and O_APPEND, a write of 4 bytes lands at 10 and leaves the
      // offset at 14.
      description->nOffset = static_cast<long long>(current_.files[op.nFile].data.size());
    }
    op.nOffset = description->nOffset;
    description->nOffset += call.nResult;
  }
  Record(op, call);
  return true;
}

bool Replayer::OnDescriptorOnly(const TracedSyscall& call) {
  // Calls the model follows only where they touch nothing watched. Of
  // sendfile, copy_file_range and splice the first descriptor is read,
  // the second or the output written: any watched one stops the replay.
  for (const std::string& arg : call.args) {
    const std::optional<FdArg> fd = FdArgOf(arg);
    // Every argument that parses as a non-negative descriptor is checked; numbers not in fds_ are
    // taken as outside.
    if (!fd || fd->nFd < 0) continue;
    const auto it = fds_.find(fd->nFd);
    if (it != fds_.end() && it->second->kind != Description::Kind::kOutside)
      return NotModelled(call);
  }
  return true;
}

bool Replayer::Truncate(const TracedSyscall& call) {
  FileOp op;
  op.kind = OpKind::kTruncate;
  op.nSize = NumberArg(call.args.at(1)).value_or(-1);
  // An unreadable or negative size fails the replay.
  if (op.nSize < 0) return Fail(call, "unreadable arguments");
  if (call.name == "ftruncate") {
    const std::shared_ptr<Description> description = DescriptionOf(call.args.at(0));
    if (description == nullptr) return Fail(call, "unreadable arguments");
    if (description->kind == Description::Kind::kOutside) return true;
    if (description->kind != Description::Kind::kFile) return NotModelled(call);
    op.nFile = description->nFile;
  } else {
    const std::optional<Place> place = Resolve(call, "", 0);
    if (!place) return Fail(call, "unreadable arguments");
    // For truncate by path, outside places are ignored; a watched place has to hold a file in the
    // model, so truncating a folder, an unwatched entry or a missing name cannot be followed.
    if (!IsWatched(*place) && place->kind != Place::Kind::kDescription) return true;
    const std::optional<int> nFile = FileAt(*place);
    if (!nFile) return NotModelled(call);
    op.nFile = *nFile;
  }
  Record(op, call);
  return true;
}

bool Replayer::Sync(const TracedSyscall& call) {
  const std::shared_ptr<Description> description = DescriptionOf(call.args.at(0));
  if (description == nullptr) return Fail(call, "unreadable arguments");
  FileOp op;
  // Flushes change no data in the image; recording them keeps in ops where a file or folder was
  // flushed.
  if (description->kind == Description::Kind::kFile) {
    op.kind = OpKind::kSyncFile;
    op.nFile = description->nFile;
  } else if (description->kind == Description::Kind::kFolder) {
    op.kind = OpKind::kSyncFolder;
    op.nFolder = description->nFolder;
  } else {
    return true;
  }
  Record(op, call);
  return true;
}

bool Replayer::SyncAll(const TracedSyscall& call) {
  FileOp op;
  op.kind = OpKind::kSyncAll;
  Record(op, call);
  return true;
}

bool Replayer::Chmod(const TracedSyscall& call) {
  FileOp op;
  op.kind = OpKind::kChmod;
  // fchmodat's mode comes third, after descriptor and name; chmod's and fchmod's second.
  const size_t nModeArg = call.name == "fchmodat" ? 2 : 1;
  op.nMode = static_cast<unsigned>(NumberArg(call.args.at(nModeArg)).value_or(-1)) & 07777;
  if (call.name == "fchmod") {
    const std::shared_ptr<Description> description = DescriptionOf(call.args.at(0));
    if (description == nullptr) return Fail(call, "unreadable arguments");
    if (description->kind != Description::Kind::kFile) return true;  // folders' bits: not modelled
    op.nFile = description->nFile;
  } else {
    const bool bAt = call.name == "fchmodat";
    const std::optional<Place> place =
        Resolve(call, bAt ? call.args[0] : std::string(), bAt ? 1 : 0);
    if (!place) return Fail(call, "unreadable arguments");
    const std::optional<int> nFile = FileAt(*place);
    if (!nFile) {
      // A mode change on an unwatched name in a watched folder cannot be followed; on a missing
      // watched name, the folder itself or an outside path it is ignored.
      if (place->kind == Place::Kind::kUnwatchedEntry) return NotModelled(call);
      return true;
    }
    op.nFile = *nFile;
  }
  Record(op, call);
  return true;
}

bool Replayer::Link(const TracedSyscall& call) {
  const bool bAt = call.name == "linkat";
  const std::string flags = bAt ? call.args.at(4) : std::string();
  std::optional<Place> from;
  // linkat with AT_EMPTY_PATH and an empty old name links the file the descriptor refers to, such
  // as an O_TMPFILE file.
  if (bAt && HasFlag(flags, "AT_EMPTY_PATH") && StringArg(call.args.at(1)) == std::string()) {
    from = Place{Place::Kind::kDescription, -1, "", "", DescriptionOf(call.args[0])};
  } else {
    from = Resolve(call, bAt ? call.args.at(0) : std::string(), bAt ? 1 : 0);
  }
  const std::optional<Place> to = Resolve(call, bAt ? call.args.at(2) : std::string(), bAt ? 3 : 1);
  if (!from || !to || (from->kind == Place::Kind::kDescription && from->description == nullptr)) {
    return Fail(call, "unreadable arguments");
  }
  // A new name outside the watched folders changes nothing the model holds, wherever the file came
  // from.
  if (to->kind == Place::Kind::kOutside) return true;
  const std::optional<int> nFile = FileAt(*from);
  // A watched name can only be given to a file the model knows; linking an outside or unwatched
  // file into a watched folder cannot be followed.
  if (to->kind != Place::Kind::kEntry || !nFile) return NotModelled(call);
  // The call succeeded, so the new name cannot have been there.
  if (FileAt(*to)) return Disagree(call, to->name + " was there");
  FileOp op;
  op.kind = OpKind::kLink;
  op.nFolder = to->nFolder;
  op.nFile = *nFile;
  op.name = to->name;
  Record(op, call);
  return true;
}

bool Replayer::Unlink(const TracedSyscall& call) {
  const bool bAt = call.name == "unlinkat";
  const std::optional<Place> place =
      Resolve(call, bAt ? call.args.at(0) : std::string(), bAt ? 1 : 0);
  if (!place) return Fail(call, "unreadable arguments");
  if (!IsWatched(*place)) return true;
  const bool bFolder = call.name == "rmdir" || (bAt && HasFlag(call.args.at(2), "AT_REMOVEDIR"));
  const std::optional<int> nFile = FileAt(*place);
  // Removing folders, the watched folder itself or an unwatched name in it cannot be followed.
  if (bFolder || place->kind != Place::Kind::kEntry) return NotModelled(call);
  // The call succeeded, so the name had to be there.
  if (!nFile) return Disagree(call, place->name + " is not there");
  FileOp op;
  op.kind = OpKind::kUnlink;
  op.nFolder = place->nFolder;
  op.nFile = *nFile;
  op.name = place->name;
  Record(op, call);
  return true;
}

bool Replayer::Rename(const TracedSyscall& call) {
  // renameat and renameat2 take old directory, old name, new directory and new name, then flags
  // for renameat2.
  const bool bAt = call.name != "rename";
  const std::optional<Place> from =
      Resolve(call, bAt ? call.args.at(0) : std::string(), bAt ? 1 : 0);
  const std::optional<Place> to = Resolve(call, bAt ? call.args.at(2) : std::string(), bAt ? 3 : 1);
  if (!from || !to) return Fail(call, "unreadable arguments");
  if (!IsWatched(*from) && !IsWatched(*to)) return true;
  const std::string flags = call.name == "renameat2" ? call.args.at(4) : "0";
  // Only renames between watched names of one folder are followed; moving a file into or out of a
  // watched folder, between folders, or with flags other than none or RENAME_NOREPLACE stops the
  // replay.
  if (from->kind != Place::Kind::kEntry || to->kind != Place::Kind::kEntry ||
      from->nFolder != to->nFolder || (flags != "0" && flags != "RENAME_NOREPLACE")) {
    return NotModelled(call);
  }
  const std::optional<int> nFile = FileAt(*from);
  if (!nFile) return Disagree(call, from->name + " is not there");
  FileOp op;
  op.kind = OpKind::kRename;
  op.nFolder = from->nFolder;
  op.nFile = *nFile;
  op.name = from->name;
  op.to = to->name;
  // Example: renaming "a.tmp" over an existing "a" sets bReplaces; ApplyOp then points "a" at
  // a.tmp's file and the old file loses that name.
  op.bReplaces = FileAt(*to).has_value();
  Record(op, call);
  return true;
}

bool Replayer::MakeOther(const TracedSyscall& call) {
  // Folders, nodes, links and attributes are not modelled: anything of
  // the kind that lands in a watched folder stops the replay.
  size_t nName = 0;
  std::string dirArg;
  // mkdir, mknod, setxattr and the like take the path first; symlink's first argument is the
  // link's target, so its new name is second; symlinkat takes target, directory, name.
  if (call.name == "mkdirat" || call.name == "mknodat") {
    dirArg = call.args.at(0);
    nName = 1;
  } else if (call.name == "symlink") {
    nName = 1;
  } else if (call.name == "symlinkat") {
    dirArg = call.args.at(1);
    nName = 2;
  }
  const std::optional<Place> place = Resolve(call, dirArg, nName);
  if (!place) return Fail(call, "unreadable arguments");
  return IsWatched(*place) ? NotModelled(call) : true;
}

bool Replayer::Mmap(const TracedSyscall& call) {
  // Only a shared, writable mapping of a watched file could change it.
  if (call.args.size() < 5 || !HasFlag(call.args[2], "PROT_WRITE") ||
      !HasFlag(call.args[3], "MAP_SHARED")) {
    return true;
  }
  return OnDescriptorOnly(call);
}

}  // namespace

// nullopt for an unknown folder index or name; a name whose file number has no image reads as
// empty.
std::optional<std::string> FolderImage::Content(size_t nFolder, const std::string& name) const {
  if (nFolder >= names.size()) return std::nullopt;
  const auto it = names[nFolder].find(name);
  if (it == names[nFolder].end()) return std::nullopt;
  const auto file = files.find(it->second);
  return file == files.end() ? std::string() : file->second.data;
}

// Two images that differ only in how their files are numbered give the same key.
std::string FolderImage::Key() const {
  std::map<int, size_t> order;  // file number -> its place among the files named
  std::string key;
  for (size_t f = 0; f < names.size(); ++f) {
    key += "folder " + std::to_string(f) + "\n";
    for (const auto& [name, nFile] : names[f]) {
      // A file is numbered by its first appearance, folders in order; emplace keeps that number
      // for its later names.
      const auto [it, bNew] = order.emplace(nFile, order.size());
      // Lengths before the name and the data keep newlines or spaces inside them from running into
      // the next field.
      key += std::to_string(name.size()) + ":" + name + " file " + std::to_string(it->second);
      // Mode and data appear only at a file's first name; later names refer to it by number, which
      // tells a hard link from a copy. Example: names "a" and "b" of one file holding "hi" with
      // mode 0644 give "1:a file 0 mode 420 2:hi" and "1:b file 0".
      if (bNew) {
        const auto file = files.find(nFile);
        const FileImage image = file == files.end() ? FileImage{} : file->second;
        key += " mode " + std::to_string(image.nMode) + " " + std::to_string(image.data.size()) +
               ":" + image.data;
      }
      key += "\n";
    }
  }
  return key;
}

// True for ops that change which names exist: creates with a folder (not O_TMPFILE files), links,
// unlinks and renames.
bool IsEntryOp(const FileOp& op) {
  switch (op.kind) {
    case OpKind::kCreate:
      return op.nFolder >= 0;
    case OpKind::kLink:
    case OpKind::kUnlink:
    case OpKind::kRename:
      return true;
    default:
      return false;
  }
}

void ApplyOp(const FileOp& op, FolderImage* pImage) {
  switch (op.kind) {
    case OpKind::kCreate:
      // A create resets any image held under the number to empty data with the given mode.
      pImage->files[op.nFile] = FileImage{"", op.nMode};
      if (op.nFolder >= 0) pImage->names[op.nFolder][op.name] = op.nFile;
      break;
    case OpKind::kLink:
      pImage->names[op.nFolder][op.name] = op.nFile;
      break;
    case OpKind::kUnlink:
      pImage->names[op.nFolder].erase(op.name);
      break;
    case OpKind::kRename: {
      auto& names = pImage->names[op.nFolder];
      const auto it = names.find(op.name);
      // A missing old name leaves the image unchanged.
      if (it == names.end()) break;
      const int nFile = it->second;
      names.erase(it);
      // Overwrites the target's old mapping, which is how a replaced file drops that name.
      names[op.to] = nFile;
      break;
    }
    case OpKind::kWrite: {
      std::string& data = pImage->files[op.nFile].data;
      const auto nEnd = static_cast<size_t>(op.nOffset) + op.bytes.size();
      // A write past the end fills the gap with zero bytes: "ab" with "x" written at 4 becomes
      // "ab\0\0x".
      if (data.size() < nEnd) data.resize(nEnd, '\0');
      data.replace(static_cast<size_t>(op.nOffset), op.bytes.size(), op.bytes);
      break;
    }
    case OpKind::kTruncate:
      // Shrinks, or grows with zero bytes, to nSize.
      pImage->files[op.nFile].data.resize(static_cast<size_t>(op.nSize), '\0');
      break;
    case OpKind::kChmod:
      pImage->files[op.nFile].nMode = op.nMode;
      break;
    case OpKind::kSyncFile:
    case OpKind::kSyncFolder:
    case OpKind::kSyncAll:
      break;
  }
}

std::optional<FolderImage> ReadFolders(const std::vector<WatchedFolder>& folders,
                                       std::string* pError) {
  FolderImage image;
  image.names.resize(folders.size());
  // Keyed by device and inode, so names that are hard links of one file get one number; numbers
  // count up from 1 in discovery order.
  std::map<std::pair<dev_t, ino_t>, int> numbers;
  for (size_t f = 0; f < folders.size(); ++f) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folders[f].path, error)) {
      const std::string name = entry.path().filename().string();
      if (!Watches(folders[f], name)) continue;
      struct stat info {};
      // lstat makes a symlink count as not regular; every watched name has to be a regular file.
      if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode)) {
        *pError = entry.path().string() + " is not a regular file: not modelled";
        return std::nullopt;
      }
      const auto [it, bNew] = numbers.emplace(std::make_pair(info.st_dev, info.st_ino),
                                              static_cast<int>(numbers.size()) + 1);
      image.names[f][name] = it->second;
      // A file's bytes are read only at its first name.
      if (!bNew) continue;
      std::optional<std::string> data = ReadWholeFile(entry.path());
      if (!data) {
        *pError = "cannot read " + entry.path().string();
        return std::nullopt;
      }
      // Keeps the permission bits with setuid, setgid and sticky.
      image.files[it->second] = FileImage{std::move(*data), info.st_mode & 07777u};
    }
    // A folder that cannot be opened yields an empty loop with error set, caught here.
    if (error) {
      *pError = "cannot list " + folders[f].path + ": " + error.message();
      return std::nullopt;
    }
  }
  return image;
}

namespace {

// Removes the names `folder` watches.
bool ClearFolder(const WatchedFolder& folder, std::string* pError) {
  std::error_code error;
  std::vector<std::filesystem::path> old;
  for (const auto& entry : std::filesystem::directory_iterator(folder.path, error)) {
    if (Watches(folder, entry.path().filename().string())) old.push_back(entry.path());
  }
  if (error) {
    *pError = "cannot list " + folder.path + ": " + error.message();
    return false;
  }
  // Names are gathered first and removed after the listing ends; unwatched names stay.
  for (const std::filesystem::path& path : old) {
    if (!std::filesystem::remove(path, error)) {
      *pError = "cannot remove " + path.string() + ": " + error.message();
      return false;
    }
  }
  return true;
}

// Creates `path` holding `file`.
bool CreateFile(const std::string& path, const FileImage& file) {
  // O_EXCL makes an existing path fail, so WriteFolders clears the watched names first.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  bool bWritten = fd >= 0;
  size_t nDone = 0;
  while (bWritten && nDone < file.data.size()) {
    const ssize_t n = ::write(fd, file.data.data() + nDone, file.data.size() - nDone);
    // A write of 0 bytes counts as failure, so the loop always ends.
    bWritten = n > 0;
    nDone += bWritten ? static_cast<size_t>(n) : 0;
  }
  // fchmod sets the exact mode after writing: the 0600 at open is reduced by the umask, fchmod's
  // mode is not.
  bWritten = bWritten && ::fchmod(fd, file.nMode) == 0;
  // The descriptor is closed even after a failed write, and a failed close fails the call too.
  return (fd < 0 || ::close(fd) == 0) && bWritten;
}

}  // namespace

bool WriteFolders(const std::vector<WatchedFolder>& folders, const FolderImage& image,
                  std::string* pError) {
  std::map<int, std::string> written;  // file number -> its first path
  for (size_t f = 0; f < folders.size(); ++f) {
    // Each folder's watched names are removed before its names are written.
    if (!ClearFolder(folders[f], pError)) return false;
    // Folders past the image's names are left with no watched names.
    if (f >= image.names.size()) continue;
    for (const auto& [name, nFile] : image.names[f]) {
      const std::string path = folders[f].path + "/" + name;
      const auto first = written.find(nFile);
      // Names after the first that share a file number become hard links to the first path
      // written, so ReadFolders would give them one number again.
      if (first != written.end()) {
        if (::link(first->second.c_str(), path.c_str()) != 0) {
          *pError = "cannot link " + path;
          return false;
        }
        continue;
      }
      const auto file = image.files.find(nFile);
      // A number with no image is written as an empty file.
      if (!CreateFile(path, file == image.files.end() ? FileImage{} : file->second)) {
        *pError = "cannot write " + path;
        return false;
      }
      written[nFile] = path;
    }
  }
  return true;
}

std::optional<Recording> ReplayCalls(const std::vector<TracedSyscall>& calls,
                                     const std::vector<WatchedFolder>& folders,
                                     const FolderImage& before, unsigned nUmask,
                                     std::string* pError) {
  Replayer replayer(folders, before, nUmask);
  // Calls are replayed in order and the first failure stops the loop, with its message in *pError;
  // otherwise the recording comes back with after set to the final image.
  for (const TracedSyscall& call : calls) {
    if (!replayer.Replay(call)) {
      *pError = replayer.Error();
      return std::nullopt;
    }
  }
  return replayer.Finish();
}

}  // namespace kvtest
