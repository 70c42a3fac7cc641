#include "kvfiletool/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diag/trace.h"
#include "kvfiletool/side_names.h"

namespace {

// Names already taken are skipped; more collisions than this in a row mean
// something else is wrong.
constexpr int kTempNameTries = 100;

// Everyone may read settings, for the print filter; only the owner and the
// group may write them, through the tool and its checks.
constexpr mode_t kNewFileMode = 0664;
constexpr mode_t kKeptModeBits = 0775;

}  // namespace

NewFileAttributes AttributesReplacing(const struct stat* pReplaced) {
  if (pReplaced == nullptr) return {kNewFileMode};
  return {static_cast<mode_t>(pReplaced->st_mode & kKeptModeBits), pReplaced->st_uid,
          pReplaced->st_gid};
}

void ApplyAttributes(int nFd, const NewFileAttributes& attributes) {
  const bool bOwner = attributes.nUid != static_cast<uid_t>(-1);
  const bool bGroup = attributes.nGid != static_cast<gid_t>(-1);
  if (bOwner || bGroup) {
    const bool bBoth = ::fchown(nFd, attributes.nUid, attributes.nGid) == 0;
    const bool bGroupAlone =
        !bBoth && bOwner && bGroup && ::fchown(nFd, static_cast<uid_t>(-1), attributes.nGid) == 0;
    if (!bBoth && !bGroupAlone) DebugPrint("ApplyAttributes: fchown errno(%d)\n", errno);
  }
  if (::fchmod(nFd, attributes.nMode) != 0)
    DebugPrint("ApplyAttributes: fchmod errno(%d)\n", errno);
}

UniqueFd OpenFolder(const std::string& dir) {
  UniqueFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder.Valid() && errno == EACCES) {
    folder = UniqueFd(::open(dir.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  }
  return folder;
}

UniqueFd CreateTempFileAt(int nDirFd, std::string_view name, std::string* pTempName) {
  for (int i = 0; i < kTempNameTries; ++i) {
    *pTempName = RandomTempNameOf(name);
    // O_EXCL with O_NOFOLLOW: neither an existing file nor a planted link
    // at the name is ever followed or reused.
    UniqueFd file(::openat(nDirFd, pTempName->c_str(),
                           O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY,
                           S_IRUSR | S_IWUSR));
    if (file.Valid() || errno != EEXIST) return file;
  }
  return UniqueFd();
}

bool SyncFolder(int nDirFd) { return ::fsync(nDirFd) == 0 || errno == EINVAL || errno == EBADF; }

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Begin(int nDirFd, std::string_view name,
                             const NewFileAttributes& attributes) {
  Discard();
  nDirFd_ = nDirFd;
  name_ = name;
  bWriteFailed_ = false;
  file_ = CreateTempFileAt(nDirFd_, name_, &tempName_);
  if (!file_.Valid()) return false;
  bTempExists_ = true;
  ApplyAttributes(file_.Get(), attributes);
  return true;
}

bool AtomicFileWriter::Write(std::string_view content) {
  // The content is written as it comes, with no buffer of the writer's own:
  // a rewrite hands over the whole file at once.
  bWriteFailed_ = bWriteFailed_ || !file_.Valid() || !WriteAll(file_.Get(), content);
  return !bWriteFailed_;
}

bool AtomicFileWriter::Commit() {
  if (!file_.Valid()) return false;
  bool bWritten = !bWriteFailed_ && ::fsync(file_.Get()) == 0;
  // The descriptor is gone after close whatever it returns.
  bWritten = file_.Close() == 0 && bWritten;
  if (!bWritten || ::renameat(nDirFd_, tempName_.c_str(), nDirFd_, name_.c_str()) != 0) {
    Discard();
    return false;
  }
  bTempExists_ = false;
  return true;
}

void AtomicFileWriter::Discard() {
  file_ = UniqueFd();
  if (bTempExists_) {
    ::unlinkat(nDirFd_, tempName_.c_str(), 0);
    bTempExists_ = false;
  }
}
