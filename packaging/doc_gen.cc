// Build-time generator of the documents that list the parameter table: the
// option section of the manual page and the bash completion script.
//
//   kv_doc_gen man-options OUTPUT
//   kv_doc_gen completion OUTPUT TEMPLATE PROGRAM [COMMAND...]
//
// The completion is TEMPLATE with its placeholders filled from the table and
// the configured command prefix; PROGRAM is the absolute path of the
// installed tool, the one program the script runs. Exits 0 when OUTPUT was written completely; otherwise prints
// why, removes OUTPUT and exits 1, so that the build stops instead of
// installing a truncated document.
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvfiletool/file_handle.h"
#include "kvfiletool/rc_info.h"
#include "packaging/completion_script.h"
#include "packaging/man_options.h"
#include "packaging/template_fill.h"
#include "tool/fixed_paths.h"

namespace {

int Usage() {
  std::fputs("usage: kv_doc_gen man-options OUTPUT\n"
             "       kv_doc_gen completion OUTPUT TEMPLATE PROGRAM [COMMAND...]\n",
             stderr);
  return 2;
}

int Fail(const char* pszOutput, const char* pszWhat) {
  std::fprintf(stderr, "kv_doc_gen: %s: %s\n", pszOutput, pszWhat);
  std::remove(pszOutput);
  return 1;
}

// The whole of the file at `pszPath`; nothing when it cannot be read.
std::optional<std::string> ReadWholeFile(const char* pszPath) {
  const UniqueFile file = OpenRegularFileForReading(pszPath);
  if (!file) return std::nullopt;
  std::string content;
  std::array<char, 4096> aBuf{};
  size_t nRead = 0;
  while ((nRead = std::fread(aBuf.data(), 1, aBuf.size(), file.get())) > 0) {
    content.append(aBuf.data(), nRead);
  }
  if (std::ferror(file.get()) != 0) return std::nullopt;
  return content;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return Usage();
  const std::string_view mode = argv[1];
  const char* pszOutput = argv[2];
  if (mode == "man-options" ? argc != 3 : (mode != "completion" || argc < 5)) return Usage();

  // The completion is made before OUTPUT is opened: a refusal leaves no file.
  std::string completion;
  if (mode == "completion") {
    const char* pszTemplate = argv[3];
    const std::optional<std::string> text = ReadWholeFile(pszTemplate);
    if (!text) return Fail(pszOutput, (std::string("cannot read ") + pszTemplate).c_str());
    const std::vector<std::string_view> commands(argv + 5, argv + argc);
    const auto values = CompletionValues(g_RcInfo, ToolPrefix(), argv[4], commands);
    if (!values) {
      return Fail(pszOutput, "a name is not a plain shell word, or the program's path is not absolute");
    }
    std::optional<std::string> filled = FillTemplate(*text, *values);
    if (!filled) {
      return Fail(pszOutput,
                  (std::string(pszTemplate) + ": its placeholders are not the generator's values").c_str());
    }
    completion = std::move(*filled);
  }

  UniqueFile file(std::fopen(pszOutput, "w"));
  if (!file) return Fail(pszOutput, std::strerror(errno));

  bool bWritten = false;
  if (mode == "man-options") {
    bWritten = WriteManOptions(file.get(), g_RcInfo);
  } else {
    bWritten = std::fwrite(completion.data(), 1, completion.size(), file.get()) == completion.size();
  }
  if (!bWritten || std::fflush(file.get()) != 0) return Fail(pszOutput, "write failed");
  if (std::fclose(file.release()) != 0) return Fail(pszOutput, "close failed");
  return 0;
}
