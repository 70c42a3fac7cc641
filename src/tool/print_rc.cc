/*
 * Writes one JSON object about an rc file for "--print-rc": the model, the path, the owner, group,
 * mode, size and the content in padded base64. PrintRc writes the fields in a single pass through
 * JsonWriter, with OctalMode and Base64 building the string fields.
 */
#include "tool/print_rc.h"

#include <cstdint>

#include "diag/assert.h"
#include "diag/json_writer.h"

namespace {

constexpr char kBase64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The permission bits as four octal digits, set-ID and sticky bits first.
std::string OctalMode(mode_t nMode) {
  std::string digits(4, '0');
  // Fills the digits from the last one back, three bits each; e.g. 0100644 gives "0644", and the
  // file-type bits above the fourth digit are dropped.
  for (size_t i = 4; i-- > 0; nMode >>= 3U) digits[i] = static_cast<char>('0' + (nMode & 07U));
  return digits;
}

}  // namespace

std::string Base64(std::string_view bytes) {
  std::string out;
  // Four characters for each started group of three bytes; e.g. 5 bytes reserve 7 / 3 * 4 = 8.
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
    // Three bytes packed into 24 bits, then read as four 6-bit digit indices from the top.
    const uint32_t nGroup = (uint32_t{byte(i)} << 16) | (uint32_t{byte(i + 1)} << 8) | byte(i + 2);
    for (int nShift = 18; nShift >= 0; nShift -= 6) {
      out += kBase64Digits[(nGroup >> nShift) & 0x3fU];
    }
  }
  const size_t nRest = bytes.size() - i;
  if (nRest > 0) {
    uint32_t nGroup = uint32_t{byte(i)} << 16;
    if (nRest == 2) nGroup |= uint32_t{byte(i + 1)} << 8;
    out += kBase64Digits[(nGroup >> 18) & 0x3fU];
    out += kBase64Digits[(nGroup >> 12) & 0x3fU];
    // One leftover byte gives two digits and "==", and two give three digits and "="; e.g. "f"
    // (0x66) gives indices 25 and 32, so "Zg==".
    out += nRest == 2 ? kBase64Digits[(nGroup >> 6) & 0x3fU] : '=';
    out += '=';
  }
  return out;
}

void PrintRc(FILE* pStream, const PrintRcContext& context, const struct stat& st,
             std::string_view bytes) {
  KV_ASSERT(pStream);
  JsonWriter json(pStream);
  json.BeginObject(JsonWriter::Layout::kLines);
  json.StringField("model", context.model);
  json.StringField("rc_file", context.rcPath);
  json.NumberField("uid", st.st_uid);
  json.NumberField("gid", st.st_gid);
  json.StringField("mode", OctalMode(st.st_mode));
  json.NumberField("size", st.st_size);
  json.StringField("content_base64", Base64(bytes));
  json.End();
  json.EndDocument();
}
