/*
 * Splits a path at its last slash: DirectoryOf returns what comes before it and BaseNameOf what
 * follows, so "a/b" gives "a" and "b".
 */
#include "kvfiletool/path_parts.h"

std::string DirectoryOf(std::string_view path) {
  const size_t nSlash = path.find_last_of('/');
  if (nSlash == std::string_view::npos) return ".";
  if (nSlash == 0) return "/";
  return std::string(path.substr(0, nSlash));
}

std::string_view BaseNameOf(std::string_view path) {
  const size_t nSlash = path.find_last_of('/');
  return nSlash == std::string_view::npos ? path : path.substr(nSlash + 1);
}
