#include "tool/marker_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "diag/error_report.h"
#include "diag/trace.h"

namespace {

// Owns a file descriptor; Close() reports the result that matters.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : m_fd(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (m_fd >= 0) ::close(m_fd);
  }

  int Get() const { return m_fd; }

  // Closes once; a failed close can mean lost data (e.g. on NFS). Linux
  // releases the descriptor even then, so it is never retried.
  int Close() {
    const int fd = m_fd;
    m_fd = -1;
    return ::close(fd);
  }

 private:
  int m_fd;
};

bool WriteAll(int fd, std::string_view content) {
  while (!content.empty()) {
    const ssize_t nWritten = ::write(fd, content.data(), content.size());
    if (nWritten < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    content.remove_prefix(static_cast<size_t>(nWritten));
  }
  return true;
}

}  // namespace

int WriteMarkerFile(const char* pszPath, std::string_view content) {
  // The name sits in a world-writable directory: a symlink or hard link
  // planted there is removed, never written through. A directory stays and
  // makes the open below fail.
  if (::unlink(pszPath) != 0 && errno != ENOENT) {
    DebugPrint("WriteMarkerFile: unlink(%s) errno(%d)\n", pszPath, errno);
  }
  // No O_TRUNC: whatever won a race for the name is checked before it is
  // emptied.
  UniqueFd file(::open(pszPath, O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666));
  if (file.Get() < 0) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);

  struct stat info {};
  if (::fstat(file.Get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1) {
    return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  }
  if (::ftruncate(file.Get(), 0) != 0 || !WriteAll(file.Get(), content)) {
    return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  }
  // Other programs of the driver, run as other users, rewrite this file.
  // Like the rc file's, a failed permission change is not reported.
  if (::fchmod(file.Get(), 0777) != 0) {
    DebugPrint("WriteMarkerFile: fchmod(%s) errno(%d)\n", pszPath, errno);
  }
  if (file.Close() != 0) return ReportError(ERR_CANNOT_OPEN_FILE, pszPath);
  return 0;
}
