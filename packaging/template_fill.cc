/*
 * Replaces each "@NAME@" in a template with the value of that name and copies every other
 * character, stray "@"s included, unchanged. The result is empty when a placeholder has no value
 * or when a value is never used.
 */
#include "packaging/template_fill.h"

#include <vector>

namespace {

bool IsNameChar(char c) { return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }

// The length of the placeholder's name when `text` starts with "@NAME@",
// otherwise 0.
size_t PlaceholderNameLength(std::string_view text) {
  // Starts past the "@" that the caller puts at text[0]. For "@KV_A@", n stops at 5 and the result
  // is 4. For "@@" or "@a@" the result is 0.
  size_t n = 1;
  while (n < text.size() && IsNameChar(text[n])) ++n;
  return n > 1 && n < text.size() && text[n] == '@' ? n - 1 : 0;
}

}  // namespace

std::optional<std::string> FillTemplate(std::string_view text,
                                        std::span<const TemplateValue> values) {
  std::vector<bool> abUsed(values.size(), false);
  std::string filled;
  filled.reserve(text.size());
  size_t nPos = 0;
  while (nPos < text.size()) {
    const size_t nAt = text.find('@', nPos);
    if (nAt == std::string_view::npos) {
      filled.append(text.substr(nPos));
      break;
    }
    filled.append(text.substr(nPos, nAt - nPos));
    const size_t nNameLength = PlaceholderNameLength(text.substr(nAt));
    if (nNameLength == 0) {
      filled.push_back('@');
      // Only this one "@" is copied, so a "@NAME@" right after it is still found: "@@KV_A@" gives
      // "@x".
      nPos = nAt + 1;
      continue;
    }
    const std::string_view name = text.substr(nAt + 1, nNameLength);
    size_t i = 0;
    while (i < values.size() && values[i].name != name) ++i;
    if (i == values.size()) return std::nullopt;
    // The value is appended and never rescanned, so a "@KV_A@" inside a value stays literal.
    filled.append(values[i].text);
    abUsed[i] = true;
    // Steps past the name and both of its "@"s.
    nPos = nAt + nNameLength + 2;
  }
  // An empty template fails here whenever any value is given, because no value was used.
  for (bool bUsed : abUsed) {
    if (!bUsed) return std::nullopt;
  }
  return filled;
}
