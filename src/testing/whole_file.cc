/*
 * Reads an open stream, or a file opened by path in binary mode, into one string; nullopt when the
 * file cannot be opened or a read fails.
 */
#include "testing/whole_file.h"

#include "os/handles.h"

namespace kvtest {

std::optional<std::string> ReadWholeStream(FILE* pFile) {
  std::string content;
  char aBuf[4096];
  size_t nRead = 0;
  while ((nRead = std::fread(aBuf, 1, sizeof aBuf, pFile)) > 0) content.append(aBuf, nRead);
  // fread returns zero both at end of stream and on a failed read, so only the error flag tells
  // the two apart.
  if (std::ferror(pFile) != 0) return std::nullopt;
  return content;
}

std::optional<std::string> ReadWholeFile(const std::filesystem::path& path) {
  const UniqueFile pFile(std::fopen(path.c_str(), "rb"));
  if (!pFile) return std::nullopt;
  return ReadWholeStream(pFile.get());
}

}  // namespace kvtest
