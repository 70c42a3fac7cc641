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
  if (::fchmod(nFd, attributes.nMode) != 0) DebugPrint("ApplyAttributes: fchmod errno(%d)\n", errno);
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
  UniqueFd file = CreateTempFileAt(nDirFd_, name_, &tempName_);
  if (!file.Valid()) return false;
  bTempExists_ = true;
  ApplyAttributes(file.Get(), attributes);
  pFile_.reset(::fdopen(file.Get(), "w"));
  if (!pFile_) {
    Discard();
    return false;
  }
  file.Release();  // the stream owns it now
  return true;
}

bool AtomicFileWriter::Commit() {
  if (!pFile_) return false;
  FILE* pFile = pFile_.release();
  bool bWritten = std::fflush(pFile) == 0 && !std::ferror(pFile) && ::fsync(::fileno(pFile)) == 0;
  // The stream is gone after fclose whatever it returns.
  bWritten = std::fclose(pFile) == 0 && bWritten;
  if (!bWritten || ::renameat(nDirFd_, tempName_.c_str(), nDirFd_, name_.c_str()) != 0) {
    Discard();
    return false;
  }
  bTempExists_ = false;
  return true;
}

void AtomicFileWriter::Discard() {
  pFile_.reset();
  if (bTempExists_) {
    ::unlinkat(nDirFd_, tempName_.c_str(), 0);
    bTempExists_ = false;
  }
}
