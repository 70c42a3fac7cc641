#include "kvfiletool/file_handle.h"

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include <array>
#include <cerrno>

namespace {

// Files of the kernel's own file systems: some act when read.
bool IsKernelFileSystem(int nFd) {
  struct statfs fs {};
  if (::fstatfs(nFd, &fs) != 0) return true;  // unknown: not taken as a settings file
  return fs.f_type == PROC_SUPER_MAGIC || fs.f_type == SYSFS_MAGIC;
}

// Opens the inode an O_PATH handle holds for reading. O_NONBLOCK keeps
// the open from waiting should the inode not be a regular file after all.
int ReopenForReading(int nPathFd) {
  std::array<char, 32> szProcPath{};
  std::snprintf(szProcPath.data(), szProcPath.size(), "/proc/self/fd/%d", nPathFd);
  return ::open(szProcPath.data(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
}

// The reading descriptor of a regular file, or an invalid one with `*pFault`
// set; `*pStat` receives its status.
UniqueFd OpenRegularFdAt(int nDirFd, const char* pszName, OpenFault* pFault, struct stat* pStat) {
  const UniqueFd handle(::openat(nDirFd, pszName, O_PATH | O_CLOEXEC));
  if (!handle.Valid() || ::fstat(handle.Get(), pStat) != 0) {
    *pFault = {OpenFault::Kind::kSystem, errno};
    return UniqueFd();
  }
  if (S_ISDIR(pStat->st_mode)) {
    pFault->kind = OpenFault::Kind::kFolder;
  } else if (!S_ISREG(pStat->st_mode) || IsKernelFileSystem(handle.Get())) {
    pFault->kind = OpenFault::Kind::kNotRegular;
  } else if (pStat->st_size > static_cast<off_t>(kMaxSettingsFileBytes)) {
    pFault->kind = OpenFault::Kind::kTooLarge;
  } else {
    UniqueFd file(ReopenForReading(handle.Get()));
    if (!file.Valid()) *pFault = {OpenFault::Kind::kSystem, errno};
    return file;
  }
  return UniqueFd();
}

}  // namespace

UniqueFile OpenRegularFileForReading(const char* pszPath, OpenFault* pFault) {
  return OpenRegularFileAt(AT_FDCWD, pszPath, pFault, nullptr);
}

UniqueFile OpenRegularFileAt(int nDirFd, const char* pszName, OpenFault* pFault,
                             struct stat* pStat) {
  OpenFault fault;
  struct stat st {};
  UniqueFd file = OpenRegularFdAt(nDirFd, pszName, &fault, &st);
  UniqueFile pFile;
  if (file.Valid()) {
    pFile.reset(::fdopen(file.Get(), "r"));
    if (pFile) {
      file.Release();  // the stream owns it now
      if (pStat != nullptr) *pStat = st;
    } else {
      fault = {OpenFault::Kind::kSystem, errno};
    }
  }
  if (pFault != nullptr) *pFault = fault;
  return pFile;
}

UniqueFd& UniqueFd::operator=(UniqueFd&& other) noexcept {
  if (this != &other) {
    if (nFd_ >= 0) ::close(nFd_);
    nFd_ = other.Release();
  }
  return *this;
}

UniqueFd::~UniqueFd() {
  if (nFd_ >= 0) ::close(nFd_);
}

int UniqueFd::Release() {
  const int nFd = nFd_;
  nFd_ = -1;
  return nFd;
}

int UniqueFd::Close() { return ::close(Release()); }

bool WriteAll(int nFd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t nWritten = ::write(nFd, content.data(), content.size());
    if (nWritten < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(nWritten));
  }
  return true;
}
