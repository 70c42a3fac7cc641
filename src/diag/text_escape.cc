#include "diag/text_escape.h"

#include <cstdint>

namespace {

// Length of the valid UTF-8 sequence at the start of `text`, or 0 when its
// first byte does not begin one (overlong forms and surrogates refused).
size_t Utf8SequenceLength(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(0);
  size_t nLength = 0;
  uint32_t nMin = 0;
  uint32_t nCode = 0;
  if (c < 0x80) return 1;
  if (c >= 0xc2 && c <= 0xdf) {
    nLength = 2;
    nMin = 0x80;
    nCode = c & 0x1fU;
  } else if (c >= 0xe0 && c <= 0xef) {
    nLength = 3;
    nMin = 0x800;
    nCode = c & 0x0fU;
  } else if (c >= 0xf0 && c <= 0xf4) {
    nLength = 4;
    nMin = 0x10000;
    nCode = c & 0x07U;
  } else {
    return 0;
  }
  if (text.size() < nLength) return 0;
  for (size_t i = 1; i < nLength; ++i) {
    if ((byte(i) & 0xc0U) != 0x80) return 0;
    nCode = (nCode << 6) | (byte(i) & 0x3fU);
  }
  if (nCode < nMin || nCode > 0x10ffff || (nCode >= 0xd800 && nCode <= 0xdfff)) return 0;
  return nLength;
}

// Walks `text`, handing every valid UTF-8 sequence to `keep` and every stray
// byte to `stray`.
template <typename Keep, typename Stray>
void ForEachSequence(std::string_view text, Keep keep, Stray stray) {
  while (!text.empty()) {
    const size_t nLength = Utf8SequenceLength(text);
    if (nLength == 0) {
      stray(static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
    } else {
      keep(text.substr(0, nLength));
      text.remove_prefix(nLength);
    }
  }
}

constexpr char kHex[] = "0123456789abcdef";


// The two escapers differ only in how a stray byte is written and in
// whether a double quote needs a backslash.
struct EscapeStyle {
  const char* pszBytePrefix;  // before the two hex digits of a stray byte
  bool bEscapeQuote;
};

std::string Escaped(std::string_view text, const EscapeStyle& style) {
  std::string out;
  out.reserve(text.size() + 2);
  const auto hex = [&](unsigned char c) {
    out += style.pszBytePrefix;
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
  };
  ForEachSequence(
      text,
      [&](std::string_view sequence) {
        const auto c = static_cast<unsigned char>(sequence[0]);
        if (sequence.size() > 1) {
          out += sequence;
        } else if (c == '"' && style.bEscapeQuote) {
          out += "\\\"";
        } else if (c == '\\') {
          out += "\\\\";
        } else if (c == '\r') {
          out += "\\r";
        } else if (c == '\t') {
          out += "\\t";
        } else if (c == '\n') {
          out += "\\n";
        } else if (c < 0x20 || c == 0x7f) {
          hex(c);
        } else {
          out += static_cast<char>(c);
        }
      },
      hex);
  return out;
}

}  // namespace

std::string ShownText(std::string_view text) { return Escaped(text, {"\\x", false}); }

std::string JsonEscaped(std::string_view text) { return Escaped(text, {"\\u00", true}); }

