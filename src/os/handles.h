// Owning handles of the system's descriptors, streams and folders, each
// closed when it goes out of scope, and the one loop that writes a whole
// buffer to a descriptor.
#pragma once

#include <dirent.h>

#include <cstdio>
#include <memory>
#include <string_view>

struct FileCloser {
  void operator()(FILE* pFile) const noexcept { std::fclose(pFile); }
};

// Closes its stream when it goes out of scope. For input only: a stream
// whose close result matters must be closed explicitly and checked.
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

struct FolderCloser {
  void operator()(DIR* pDir) const noexcept { ::closedir(pDir); }
};

// Closes its folder stream (and the descriptor under it) when it goes out
// of scope.
using UniqueFolder = std::unique_ptr<DIR, FolderCloser>;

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
