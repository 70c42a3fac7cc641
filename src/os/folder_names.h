// The names in a folder, read through a descriptor of the caller's.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cstddef>

#include "os/handles.h"

// Calls visit(pszName) for each name in the folder nDirFd refers to, "."
// and ".." included, and returns false when the folder cannot be read (an
// O_PATH descriptor, or a failed read part way). The names come through a
// descriptor of their own, so nDirFd's offset does not move, a block at a
// time by the call under readdir: a folder stream would allocate a buffer
// eight times this size for a folder of a few names.
template <typename Visit>
bool ForEachFolderName(int nDirFd, Visit&& visit) {
  const UniqueFd list(::openat(nDirFd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!list.Valid()) return false;
  alignas(dirent64) std::array<char, 4096> aEntries{};
  for (;;) {
    const ssize_t nRead = ::getdents64(list.Get(), aEntries.data(), aEntries.size());
    if (nRead == 0) return true;
    if (nRead < 0) return false;
    for (std::size_t nAt = 0; nAt < static_cast<std::size_t>(nRead);) {
      const auto* pEntry = reinterpret_cast<const dirent64*>(aEntries.data() + nAt);
      nAt += pEntry->d_reclen;
      visit(static_cast<const char*>(pEntry->d_name));
    }
  }
}
