// Fuzzes the settings-file checker, which runs the real readers with its
// reporter and explains every line. Input: the first byte picks the file
// kind (even: function list, odd: rc file), the rest is the file. The
// reporter must not change what the readers do: read from a memory stream
// into g_RcInfo, the record equals that of a plain read by the tool's
// reader; read by path, into the checker's own record, the findings are the
// same and g_RcInfo is untouched. The rc reader's refusal is exactly when an
// error is reported; every diagnostic names the file and a line that
// exists; both output forms print, the text form free of raw control bytes
// and of raw C1 and bidi controls, and the JSON form parsing back to one
// record per diagnostic.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "check/diagnostic.h"
#include "check/file_checker.h"
#include "diag/finish_output.h"
#include "fuzz_support.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/rc_info.h"
#include "os/handles.h"
#include "record_snapshot.h"
#include "testing/memory_stream.h"
#include "testing/record_reset.h"
#include "testing/strict_json.h"

namespace {

// Whether `text` holds, as UTF-8, a C1 control (U+0080-U+009F), a bidi
// control (U+061C, U+200E, U+200F, U+202A-U+202E, U+2066-U+2069) or a line
// or paragraph separator (U+2028, U+2029), written out by their encodings
// so as not to share the escaper's decoding.
bool HasRawTerminalControl(std::string_view text) {
  const auto at = [&](size_t i) {
    return i < text.size() ? static_cast<unsigned char>(text[i]) : 0U;
  };
  for (size_t i = 0; i < text.size(); ++i) {
    const unsigned b0 = at(i);
    const unsigned b1 = at(i + 1);
    const unsigned b2 = at(i + 2);
    if (b0 == 0xc2 && b1 >= 0x80 && b1 <= 0x9f) return true;
    if (b0 == 0xd8 && b1 == 0x9c) return true;
    if (b0 == 0xe2 && b1 == 0x80 && (b2 == 0x8e || b2 == 0x8f || (b2 >= 0xa8 && b2 <= 0xae))) {
      return true;
    }
    if (b0 == 0xe2 && b1 == 0x81 && b2 >= 0xa6 && b2 <= 0xa9) return true;
  }
  return false;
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

  kvtest::ResetRcInfo(kvfuzz::kModelName);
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

  kvtest::ResetRcInfo(kvfuzz::kModelName);
  const UniqueFile pStream = kvfuzz::OpenMemory({pData + 1, nSize - 1});
  const FileCheckResult streamed =
      CheckFile({.kind = kind, .path = path, .pStream = pStream.get(), .pInto = &g_RcInfo});
  FUZZ_CHECK(streamed.bRead);
  FUZZ_CHECK(samePlainRecord());

  const FileCheckResult result = CheckFile({.kind = kind, .path = path});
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

  kvtest::MemoryOutput text;
  for (const Diagnostic& d : result.diagnostics) PrintDiagnostic(text.Get(), d);
  FUZZ_CHECK(FinishOutput(text.Get()));
  for (char c : text.Text()) {
    const auto b = static_cast<unsigned char>(c);
    FUZZ_CHECK(c == '\n' || (b >= 0x20 && b != 0x7f));
  }
  FUZZ_CHECK(!HasRawTerminalControl(text.Text()));
  kvtest::MemoryOutput json;
  PrintJson(json.Get(), result.diagnostics);
  FUZZ_CHECK(FinishOutput(json.Get()));
  const nlohmann::json parsed = kvtest::ParseStrictJson(json.Text());
  FUZZ_CHECK(!parsed.is_discarded());
  FUZZ_CHECK(parsed.is_array());
  FUZZ_CHECK(parsed.size() == result.diagnostics.size());
  FUZZ_CHECK(!HasRawTerminalControl(json.Text()));
  return 0;
}
