/*
 * Releases and closes the descriptor a UniqueFd owns, and writes a whole buffer to a descriptor,
 * looping over partial writes and EINTR.
 */
#include "os/handles.h"

#include <unistd.h>

#include <cerrno>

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

// Release() runs first, so the object holds -1 even when close fails and is never closed twice.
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
