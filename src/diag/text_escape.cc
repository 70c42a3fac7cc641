#include "diag/text_escape.h"

#include <cstdint>

namespace {

// A valid UTF-8 sequence at the start of a text: its length (0 when the
// first byte begins none, overlong forms and surrogates refused) and the
// code point it encodes.
struct Utf8Sequence {
  size_t nLength = 0;
  uint32_t nCode = 0;
};

Utf8Sequence DecodeSequence(std::string_view text) {
  const auto byte = [&](size_t i) { return static_cast<unsigned char>(text[i]); };
  const unsigned char c = byte(0);
  size_t nLength = 0;
  uint32_t nMin = 0;
  uint32_t nCode = 0;
  if (c < 0x80) return {1, c};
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
    return {};
  }
  if (text.size() < nLength) return {};
  for (size_t i = 1; i < nLength; ++i) {
    if ((byte(i) & 0xc0U) != 0x80) return {};
    nCode = (nCode << 6) | (byte(i) & 0x3fU);
  }
  if (nCode < nMin || nCode > 0x10ffff || (nCode >= 0xd800 && nCode <= 0xdfff)) return {};
  return {nLength, nCode};
}

// Characters that are valid UTF-8 yet act on a terminal or on the order in
// which it shows the text: the C1 controls (U+009B starts a control sequence
// just as ESC [ does, U+009D an operating-system command), the bidi
// controls, which can make a line read differently from what it holds, and
// the line and paragraph separators, at which editors, web pages and
// JavaScript break what is one line of output.
bool IsInvisibleControl(uint32_t nCode) {
  return (nCode >= 0x80 && nCode <= 0x9f) || nCode == 0x061c || nCode == 0x200e ||
         nCode == 0x200f || (nCode >= 0x2028 && nCode <= 0x2029) ||
         (nCode >= 0x202a && nCode <= 0x202e) || (nCode >= 0x2066 && nCode <= 0x2069);
}

// Walks `text`, handing every valid UTF-8 sequence, with its code point, to
// `keep` and every stray byte to `stray`.
template <typename Keep, typename Stray>
void ForEachSequence(std::string_view text, Keep keep, Stray stray) {
  while (!text.empty()) {
    const Utf8Sequence sequence = DecodeSequence(text);
    if (sequence.nLength == 0) {
      stray(static_cast<unsigned char>(text[0]));
      text.remove_prefix(1);
    } else {
      keep(text.substr(0, sequence.nLength), sequence.nCode);
      text.remove_prefix(sequence.nLength);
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
  // Most text is printable ASCII without the escapes' own characters: its
  // leading run is taken whole.
  size_t nPlain = 0;
  while (nPlain < text.size()) {
    const auto c = static_cast<unsigned char>(text[nPlain]);
    if (c < 0x20 || c >= 0x7f || c == '\\' || (c == '"' && style.bEscapeQuote)) break;
    ++nPlain;
  }
  out.append(text.substr(0, nPlain));
  text.remove_prefix(nPlain);
  const auto hex = [&](unsigned char c) {
    out += style.pszBytePrefix;
    out += kHex[c >> 4];
    out += kHex[c & 0x0f];
  };
  ForEachSequence(
      text,
      [&](std::string_view sequence, uint32_t nCode) {
        const auto c = static_cast<unsigned char>(sequence[0]);
        if (IsInvisibleControl(nCode)) {
          // The same form in both styles: a JSON escape, and in a message
          // distinct from the \x of a stray byte of the same number.
          out += "\\u";
          for (int nShift = 12; nShift >= 0; nShift -= 4) out += kHex[(nCode >> nShift) & 0x0fU];
        } else if (sequence.size() > 1) {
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

bool IsPrintableText(std::string_view text) {
  bool bPrintable = true;
  ForEachSequence(
      text,
      [&](std::string_view /*sequence*/, uint32_t nCode) {
        if (nCode < 0x20 || nCode == 0x7f || IsInvisibleControl(nCode)) bPrintable = false;
      },
      [&](unsigned char) { bPrintable = false; });
  return bPrintable;
}

std::string JsonEscaped(std::string_view text) { return Escaped(text, {"\\u00", true}); }
