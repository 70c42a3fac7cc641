// Owning handles for stdio streams and descriptors, and the one way every
// reader of a settings file or a marker opens its input.
#pragma once

#include <sys/stat.h>

#include <cstddef>
#include <cstdio>
#include <memory>
#include <string_view>

// No settings file comes near this size (real ones are a few KiB). A larger
// one is refused before a byte of it is read, and no reader reads past it,
// so that a sparse or endless file cannot hold a run, or the lock it holds.
inline constexpr size_t kMaxSettingsFileBytes = size_t{16} << 20;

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
    kNotRegular,  // a FIFO, device, socket or the like, or a file of one
                  // of the kernel's own file systems (procfs, sysfs,
                  // tracefs, cgroup, nsfs, ...), whose reading may act
    kTooLarge,    // larger than kMaxSettingsFileBytes
  };
  Kind kind = Kind::kNone;
  int nErrno = 0;  // kSystem only
};

// Opens `pszPath` for reading when it names a regular file (symbolic links
// followed) of at most kMaxSettingsFileBytes. Null when it cannot be opened
// or is a directory, FIFO, device, a file of one of the kernel's own file
// systems (by the type of the file system that holds it, whatever the path),
// or too large; then `*pFault` (may be null) says why.
//
// Nothing else is ever opened for reading: the path is first resolved to a
// handle that opens nothing (O_PATH), its type, file system and size are
// checked on that handle, and only then is the same inode opened for reading,
// through /proc/self/fd. Opening a device can act on it (a tape rewinds, a
// watchdog starts) and reading some files of the kernel's consumes what
// they hold. Where /proc is missing the file is refused: the name is never
// opened a second time, as it may by then name another file.
UniqueFile OpenRegularFileForReading(const char* pszPath, OpenFault* pFault = nullptr);

// The same for `pszName` in the folder `nDirFd` (AT_FDCWD: the working
// folder; an O_PATH handle of a folder works too). `*pStat` (may be null)
// receives the status of the file opened, a symbolic link's target rather
// than the link.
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
