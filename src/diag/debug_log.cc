#include "diag/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>

#include "kv_fixed_paths.h"

namespace {

[[noreturn]] void DieWith(const char* pszFormat, const char* pszPath) {
  std::printf(pszFormat, pszPath);
  // exit() flushes as well; a failure here leaves nothing more to do.
  static_cast<void>(std::fflush(stdout));
  std::exit(1);
}

FILE* OpenLog(const char* pszPath) {
  // The log sits at a predictable name in a world-writable directory, so a
  // symlink planted there must not redirect our writes.
  const int fd = ::open(pszPath, O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* pFile = ::fdopen(fd, "a+");
  if (pFile == nullptr) ::close(fd);
  return pFile;
}

}  // namespace

int DebugLogFile::AppendV(const char* pszFormat, va_list args) {
  if (!pFile_) {
    pFile_.reset(OpenLog(pszPath_));
    if (!pFile_) DieWith("\n!!! log file open error.!!! [%s]\n", pszPath_);
  }
  const int nWritten = std::vfprintf(pFile_.get(), pszFormat, args);
  if (nWritten < 0 || std::fflush(pFile_.get()) != 0) {
    DieWith("\n!!! log file write error.!!! [%s]\n", pszPath_);
  }
  return nWritten;
}

int DebugLogFile::Append(const char* pszFormat, ...) {
  va_list args;
  va_start(args, pszFormat);
  const int nWritten = AppendV(pszFormat, args);
  va_end(args);
  return nWritten;
}

int DebugLog(const char* pszFormat, ...) {
  // Built once, with the real path: the tests exercise DebugLogFile on a
  // scratch path instead. Closed only as the process ends.
  static DebugLogFile log(kDebugLogPath);
  va_list args;
  va_start(args, pszFormat);
  const int nWritten = log.AppendV(pszFormat, args);
  va_end(args);
  return nWritten;
}
