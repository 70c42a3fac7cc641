// Build-time generator of the documents that list the parameter table: the
// option section of the manual page and the bash completion script.
//
//   kv_doc_gen man-options OUTPUT
//   kv_doc_gen completion OUTPUT PREFIX PROGRAM [COMMAND...]
//
// PROGRAM is the absolute path of the installed tool, the one program the
// completion runs.
// Exits 0 when OUTPUT was written completely; otherwise prints why, removes
// OUTPUT and exits 1, so that the build stops instead of installing a
// truncated document.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "kvfiletool/file_handle.h"
#include "kvfiletool/rc_info.h"
#include "packaging/completion_script.h"
#include "packaging/man_options.h"

namespace {

int Usage() {
  std::fputs("usage: kv_doc_gen man-options OUTPUT\n"
             "       kv_doc_gen completion OUTPUT PREFIX PROGRAM [COMMAND...]\n",
             stderr);
  return 2;
}

int Fail(const char* pszOutput, const char* pszWhat) {
  std::fprintf(stderr, "kv_doc_gen: %s: %s\n", pszOutput, pszWhat);
  std::remove(pszOutput);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view mode = argv[1];
  const char* pszOutput = argv[2];
  if (mode == "man-options" ? argc != 3 : (mode != "completion" || argc < 5)) return Usage();

  UniqueFile file(std::fopen(pszOutput, "w"));
  if (!file) return Fail(pszOutput, std::strerror(errno));

  bool bWritten = false;
  if (mode == "man-options") {
    bWritten = WriteManOptions(file.get(), g_RcInfo);
  } else {
    const std::vector<std::string_view> commands(argv + 5, argv + argc);
    bWritten = WriteCompletionScript(file.get(), g_RcInfo, argv[3], argv[4], commands);
    if (!bWritten && std::ferror(file.get()) == 0) {
      return Fail(pszOutput, "a name is not a plain shell word, or the program's path is not absolute");
    }
  }
  if (!bWritten || std::fflush(file.get()) != 0) return Fail(pszOutput, "write failed");
  if (std::fclose(file.release()) != 0) return Fail(pszOutput, "close failed");
  return 0;
}
