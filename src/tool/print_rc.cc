#include "tool/print_rc.h"

#include <array>
#include <cstdint>

#include "diag/assert.h"
#include "diag/text_escape.h"

namespace {

constexpr char kBase64Digits[] =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The permission bits as four octal digits, set-ID and sticky bits first.
std::string OctalMode(mode_t nMode) {
  std::array<char, 8> szMode{};
  std::snprintf(szMode.data(), szMode.size(), "%04o", static_cast<unsigned>(nMode & 07777));
  return szMode.data();
}

}  // namespace

std::string Base64(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(bytes[i]); };
  size_t i = 0;
  for (; i + 3 <= bytes.size(); i += 3) {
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
    out += nRest == 2 ? kBase64Digits[(nGroup >> 6) & 0x3fU] : '=';
    out += '=';
  }
  return out;
}

void PrintRc(FILE* pStream, const PrintRcContext& context, const struct stat& st,
             std::string_view bytes) {
  KV_ASSERT(pStream);
  const std::string document =
      "{\n  \"model\": \"" + JsonEscaped(context.model) + "\",\n  \"rc_file\": \"" +
      JsonEscaped(context.rcPath) + "\",\n  \"uid\": " + std::to_string(st.st_uid) +
      ",\n  \"gid\": " + std::to_string(st.st_gid) + ",\n  \"mode\": \"" + OctalMode(st.st_mode) +
      "\",\n  \"size\": " + std::to_string(st.st_size) + ",\n  \"content_base64\": \"" +
      Base64(bytes) + "\"\n}\n";
  std::fwrite(document.data(), 1, document.size(), pStream);
}
