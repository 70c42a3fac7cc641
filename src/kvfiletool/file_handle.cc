#include "kvfiletool/file_handle.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

UniqueFile OpenRegularFileForReading(const char* pszPath) {
  // O_NONBLOCK keeps the open itself from waiting on a FIFO without a writer;
  // it has no effect on reading a regular file.
  const int nFd = ::open(pszPath, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (nFd < 0) return nullptr;
  struct stat st {};
  if (::fstat(nFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(nFd);
    return nullptr;
  }
  UniqueFile pFile(::fdopen(nFd, "r"));
  if (!pFile) ::close(nFd);
  return pFile;
}
