#include "kvfiletool/atomic_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>

#include "kvfiletool/path_parts.h"

namespace {

// Makes the rename itself durable. A file system that cannot sync a
// directory says so with EINVAL; there is nothing more to do on it then.
bool SyncDirectory(const std::string& dir) {
  const int nFd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (nFd < 0) return false;
  const bool bSynced = ::fsync(nFd) == 0 || errno == EINVAL;
  const bool bClosed = ::close(nFd) == 0;
  return bSynced && bClosed;
}

}  // namespace

std::string TempPathTemplate(std::string_view path) {
  return std::string(path).append(kTempInfix).append(kTempRandomChars, 'X');
}

AtomicFileWriter::~AtomicFileWriter() { Discard(); }

bool AtomicFileWriter::Begin(const char* pszPath, mode_t nMode) {
  Discard();
  path_ = pszPath;
  tempPath_ = TempPathTemplate(path_);
  // mkostemp creates with O_EXCL, so neither an existing file nor a planted
  // symbolic link is ever followed or reused.
  const int nFd = ::mkostemp(tempPath_.data(), O_CLOEXEC);
  if (nFd < 0) return false;
  bTempExists_ = true;
  // Set on the descriptor, never by name, and untouched by the umask.
  static_cast<void>(::fchmod(nFd, nMode));
  pFile_.reset(::fdopen(nFd, "w"));
  if (!pFile_) {
    ::close(nFd);
    Discard();
    return false;
  }
  return true;
}

bool AtomicFileWriter::Commit() {
  if (!pFile_) return false;
  FILE* pFile = pFile_.release();
  bool bWritten = std::fflush(pFile) == 0 && !std::ferror(pFile) && ::fsync(::fileno(pFile)) == 0;
  // The stream is gone after fclose whatever it returns.
  bWritten = std::fclose(pFile) == 0 && bWritten;
  if (!bWritten || std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
    Discard();
    return false;
  }
  bTempExists_ = false;
  return SyncDirectory(DirectoryOf(path_));
}

void AtomicFileWriter::Discard() {
  pFile_.reset();
  if (bTempExists_) {
    ::unlink(tempPath_.c_str());
    bTempExists_ = false;
  }
}
