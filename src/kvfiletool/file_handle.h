// Owning handles for stdio streams, and the one way both settings readers
// open their input.
#pragma once

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string_view>

struct FileCloser {
  void operator()(FILE* pFile) const noexcept { std::fclose(pFile); }
};

// Closes its stream when it goes out of scope. For input only: a stream
// whose close result matters must be closed explicitly and checked.
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Why OpenRegularFileForReading gave no stream.
struct OpenFault {
  enum class Kind {
    kNone,
    kSystem,      // the system refused: see nErrno
    kFolder,      // the path names a folder
    kNotRegular,  // a FIFO, device, socket or the like
  };
  Kind kind = Kind::kNone;
  int nErrno = 0;  // kSystem only
};

// Opens `pszPath` for reading when it names a regular file (symbolic links
// followed). Null when it cannot be opened or is a directory, FIFO, device
// or the like: such a path would otherwise read as empty, block, or never
// end. Then `*pFault` (may be null) says why.
UniqueFile OpenRegularFileForReading(const char* pszPath, OpenFault* pFault = nullptr);

// The same for `pszName` in the folder `nDirFd` (AT_FDCWD: the working
// folder). `*pStat` (may be null) receives the status of the file opened,
// a symbolic link's target rather than the link.
UniqueFile OpenRegularFileAt(int nDirFd, const char* pszName, OpenFault* pFault,
                             struct stat* pStat);

// Owns a file descriptor. Close() is for descriptors whose close result
// matters (written files); the destructor closes silently.
class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int nFd) : nFd_(nFd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  UniqueFd(UniqueFd&& other) noexcept : nFd_(other.Release()) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept;
  ~UniqueFd();

  int Get() const { return nFd_; }
  bool Valid() const { return nFd_ >= 0; }
  int Release();

  // Closes once and returns close's result; a failed close can mean lost
  // data (e.g. on NFS). Linux releases the descriptor even then, so it is
  // never retried.
  int Close();

 private:
  int nFd_ = -1;
};

// Writes all of `content` to `nFd`, retrying short writes and EINTR.
bool WriteAll(int nFd, std::string_view content);
