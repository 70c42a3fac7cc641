// Replacing a file so that no reader ever sees it half written, and success
// means the new content is on disk.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <string>
#include <string_view>

#include "kvfiletool/file_handle.h"

// A temporary file beside "<path>" is "<path>.tmp" followed by six letters
// or digits, which mkostemp picks.
inline constexpr std::string_view kTempInfix = ".tmp";
inline constexpr size_t kTempRandomChars = 6;

// The mkostemp template of a temporary file beside `path`.
std::string TempPathTemplate(std::string_view path);

// Usage: Begin(path, mode), write through Stream(), Commit(). Anything that
// is not committed is discarded when the writer goes out of scope.
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter();

  // Creates a new, exclusive temporary file "<path>.tmpXXXXXX" beside
  // `pszPath` and gives it `nMode` through its descriptor (best effort: a
  // failing mode change is not an error). False when it cannot be created.
  bool Begin(const char* pszPath, mode_t nMode);

  // The stream to write the new content to; valid between Begin and Commit.
  FILE* Stream() const { return pFile_.get(); }

  // Flushes, syncs and closes the temporary file, renames it over the path
  // and syncs the directory. False on any failure; the temporary file is gone
  // either way. Only a failing directory sync leaves the new file in place.
  bool Commit();

 private:
  void Discard();

  std::string path_;
  std::string tempPath_;
  UniqueFile pFile_;
  bool bTempExists_ = false;
};
