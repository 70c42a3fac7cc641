// Fuzzes the settings-file checker, which runs the real readers with its
// reporter and explains every line. Input: the first byte picks the file
// kind (even: function list, odd: rc file), the rest is the file. The
// reporter must not change what the readers do: read from a memory stream
// into g_RcInfo, the record equals that of a plain read by the tool's
// reader; read by path, into the checker's own record, the findings are the
// same and g_RcInfo is untouched. The rc reader's refusal is exactly when an
// error is reported; every diagnostic names the file and a line that
// exists; both output forms print, the text form free of raw control bytes
// and the JSON form parsing back to one record per diagnostic.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>

#include "check/diagnostic.h"
#include "check/file_checker.h"
#include "check/json_test_reader.h"
#include "fuzz_support.h"
#include "kvfiletool/file_handle.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "record_snapshot.h"

namespace {

// Everything written to a memory stream by `write`, which must succeed.
template <typename Write>
std::string Printed(Write write) {
  char* pBuf = nullptr;
  size_t nSize = 0;
  FILE* pFile = ::open_memstream(&pBuf, &nSize);
  FUZZ_CHECK(pFile != nullptr);
  FUZZ_CHECK(write(pFile));
  FUZZ_CHECK(std::fclose(pFile) == 0);
  std::string text(pBuf, nSize);
  std::free(pBuf);  // NOLINT(cppcoreguidelines-no-malloc): open_memstream's buffer
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 1) return 0;
  static kvfuzz::InputFile input;
  const bool bRc = (pData[0] & 1) != 0;
  const std::string_view content(reinterpret_cast<const char*>(pData + 1), nSize - 1);
  input.Assign({pData + 1, nSize - 1});
  const std::string path = input.Path();
  const CheckedFileKind kind = bRc ? CheckedFileKind::kRc : CheckedFileKind::kFuncList;

  kvfuzz::ResetModelRecord();
  const int nPlain =
      bRc ? ReadRcFile(path.c_str(), &g_RcInfo) : LoadFuncFile(path.c_str(), &g_RcInfo);
  const auto plain = kvfuzz::RecordSnapshot::Take();
  auto samePlainRecord = [&] {
    if (!plain.SameFrame() || !plain.SameModel() || !plain.SamePrinter()) return false;
    for (int i = 0; i < kParamCount; ++i) {
      if (!plain.SameAvailability(i) || !plain.SameRange(i) || !plain.SameSetting(i)) return false;
    }
    return true;
  };

  kvfuzz::ResetModelRecord();
  const UniqueFile pStream = kvfuzz::OpenMemory({pData + 1, nSize - 1});
  const FileCheckResult streamed = CheckStream(kind, path, pStream.get(), &g_RcInfo);
  FUZZ_CHECK(streamed.bRead);
  FUZZ_CHECK(samePlainRecord());

  const FileCheckResult result = CheckFile(kind, path);
  FUZZ_CHECK(result.bRead);
  FUZZ_CHECK(samePlainRecord());
  FUZZ_CHECK(result.diagnostics.size() == streamed.diagnostics.size());
  for (size_t i = 0; i < result.diagnostics.size(); ++i) {
    const Diagnostic& a = result.diagnostics[i];
    const Diagnostic& b = streamed.diagnostics[i];
    FUZZ_CHECK(a.file == b.file && a.nLine == b.nLine && a.severity == b.severity &&
               a.key == b.key && a.message == b.message);
  }

  // Physical lines: every newline ends one, and so does the end of a last
  // line without one.
  size_t nLines = 0;
  for (char c : content) nLines += c == '\n' ? 1 : 0;
  if (!content.empty() && content.back() != '\n') ++nLines;
  bool bError = false;
  for (const Diagnostic& d : result.diagnostics) {
    FUZZ_CHECK(d.file == path);
    FUZZ_CHECK(d.nLine >= 0 && static_cast<size_t>(d.nLine) <= nLines);
    FUZZ_CHECK(!d.message.empty());
    bError = bError || d.severity == Severity::kError;
  }
  FUZZ_CHECK(bError == (nPlain != 0));

  const std::string text = Printed([&](FILE* pOut) {
    for (const Diagnostic& d : result.diagnostics) {
      if (!PrintDiagnostic(pOut, d)) return false;
    }
    return true;
  });
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(c == '\n' || (b >= 0x20 && b != 0x7f));
  }
  const std::string json = Printed([&](FILE* pOut) { return PrintJson(pOut, result.diagnostics); });
  const auto parsed = kvtest::ParseJson(json);
  FUZZ_CHECK(parsed.has_value());
  FUZZ_CHECK(parsed->type == kvtest::JsonValue::Type::kArray);
  FUZZ_CHECK(parsed->items.size() == result.diagnostics.size());
  return 0;
}
