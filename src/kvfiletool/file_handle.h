// Owning handles for stdio streams, and the one way both settings readers
// open their input.
#pragma once

#include <cstdio>
#include <memory>

struct FileCloser {
  void operator()(FILE* pFile) const noexcept { std::fclose(pFile); }
};

// Closes its stream when it goes out of scope. For input only: a stream
// whose close result matters must be closed explicitly and checked.
using UniqueFile = std::unique_ptr<FILE, FileCloser>;

// Opens `pszPath` for reading when it names a regular file (symbolic links
// followed). Null when it cannot be opened or is a directory, FIFO, device
// or the like: such a path would otherwise read as empty, block, or never end.
UniqueFile OpenRegularFileForReading(const char* pszPath);
