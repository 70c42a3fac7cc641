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
