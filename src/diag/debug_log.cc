#include "diag/debug_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "kv_fixed_paths.h"

namespace {

// Process-wide and never closed: the log must survive until exit, and the
// kernel closes it then.
FILE* g_pLogFile = nullptr;

[[noreturn]] void DieWith(const char* pszFormat) {
  std::printf(pszFormat, kDebugLogPath);
  // exit() flushes as well; a failure here leaves nothing more to do.
  static_cast<void>(std::fflush(stdout));
  std::exit(1);
}

FILE* OpenLog() {
  // The log sits at a predictable name in a world-writable directory, so a
  // symlink planted there must not redirect our writes.
  int fd = ::open(kDebugLogPath,
                  O_RDWR | O_APPEND | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
  if (fd < 0) return nullptr;
  FILE* pFile = ::fdopen(fd, "a+");
  if (pFile == nullptr) ::close(fd);
  return pFile;
}

}  // namespace

int DebugLog(const char* pszFormat, ...) {
  if (g_pLogFile == nullptr) {
    g_pLogFile = OpenLog();
    if (g_pLogFile == nullptr) DieWith("\n!!! log file open error.!!! [%s]\n");
  }
  va_list args;
  va_start(args, pszFormat);
  int nWritten = std::vfprintf(g_pLogFile, pszFormat, args);
  va_end(args);
  if (nWritten < 0 || std::fflush(g_pLogFile) != 0) {
    DieWith("\n!!! log file write error.!!! [%s]\n");
  }
  return nWritten;
}
