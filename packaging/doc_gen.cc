// Build-time generator of the values that the documents' templates take
// from the parameter table: the option section of the manual page and the
// table-made parts of the bash completion.
//
//   kv_doc_gen DIR
//
// Writes one file per value into DIR (which must exist), named after its
// placeholder in the templates: KV_MAN_OPTIONS, KV_MAN_SYNOPSIS (from the
// tool's table of forms), and the completion's
// values (packaging/completion_script.h). packaging/fill_template.cmake
// fills them in. Exits 0 when every file was written completely; otherwise
// prints why, removes the file it was writing and exits 1, so that the
// build stops instead of installing a truncated document.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fixed/fixed_paths.h"
#include "kvfiletool/rc_info.h"
#include "os/handles.h"
#include "packaging/completion_script.h"
#include "packaging/man_options.h"
#include "packaging/man_synopsis.h"
#include "tool/command_line.h"

namespace {

int Fail(const std::string& path, const char* pszWhat) {
  std::fprintf(stderr, "kv_doc_gen: %s: %s\n", path.c_str(), pszWhat);
  std::remove(path.c_str());
  return 1;
}

// Writes `dir`/`name` with what `write` puts into the stream; 0 or 1 as
// main returns.
template <typename Write>
int WriteValue(std::string_view dir, std::string_view name, Write write) {
  const std::string path = std::string(dir) + "/" + std::string(name);
  UniqueFile file(std::fopen(path.c_str(), "w"));
  if (!file) return Fail(path, std::strerror(errno));
  if (!write(file.get()) || std::fflush(file.get()) != 0) return Fail(path, "write failed");
  if (std::fclose(file.release()) != 0) return Fail(path, "close failed");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: kv_doc_gen DIR\n", stderr);
    return 2;
  }
  const std::string_view dir = argv[1];

  const std::optional<std::vector<DocValue>> values = CompletionValues(g_RcInfo);
  if (!values) {
    std::fputs("kv_doc_gen: an option or a token of the table is not a plain shell word\n", stderr);
    return 1;
  }
  int nResult = WriteValue(dir, "KV_MAN_OPTIONS",
                           [](std::FILE* pFile) { return WriteManOptions(pFile, g_RcInfo); });
  if (nResult == 0) {
    nResult = WriteValue(dir, "KV_MAN_SYNOPSIS", [](std::FILE* pFile) {
      const std::string synopsis = ManSynopsis(ToolPrefix(), ActionForms());
      return std::fwrite(synopsis.data(), 1, synopsis.size(), pFile) == synopsis.size();
    });
  }
  for (const DocValue& value : *values) {
    if (nResult != 0) break;
    nResult = WriteValue(dir, value.name, [&value](std::FILE* pFile) {
      return std::fwrite(value.text.data(), 1, value.text.size(), pFile) == value.text.size();
    });
  }
  return nResult;
}
