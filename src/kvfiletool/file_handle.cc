#include "kvfiletool/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

UniqueFile OpenRegularFileForReading(const char* pszPath, OpenFault* pFault) {
  return OpenRegularFileAt(AT_FDCWD, pszPath, pFault, nullptr);
}

UniqueFile OpenRegularFileAt(int nDirFd, const char* pszName, OpenFault* pFault,
                             struct stat* pStat) {
  OpenFault fault;
  // O_NONBLOCK keeps the open itself from waiting on a FIFO without a writer;
  // it has no effect on reading a regular file.
  const int nFd = ::openat(nDirFd, pszName, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  UniqueFile pFile;
  if (nFd < 0) {
    fault = {OpenFault::Kind::kSystem, errno};
  } else {
    struct stat st {};
    if (::fstat(nFd, &st) != 0) {
      fault = {OpenFault::Kind::kSystem, errno};
    } else if (S_ISDIR(st.st_mode)) {
      fault.kind = OpenFault::Kind::kFolder;
    } else if (!S_ISREG(st.st_mode)) {
      fault.kind = OpenFault::Kind::kNotRegular;
    } else {
      pFile.reset(::fdopen(nFd, "r"));
      if (!pFile) fault = {OpenFault::Kind::kSystem, errno};
    }
    if (!pFile) ::close(nFd);
    if (pFile && pStat != nullptr) *pStat = st;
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
