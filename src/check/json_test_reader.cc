/*
 * Parses one JSON document by recursive descent over a string_view with a single read position.
 * ParseDocument reads one value and then allows only white space to the end. ParseValue picks the
 * kind by the first character and recurses through ParseArray and ParseObject, adding one to the
 * depth per level. Strings are checked byte by byte: raw bytes must form well-formed UTF-8, and
 * escapes are decoded into UTF-8 with surrogate pairs joined. A step that fails returns false up
 * the chain, the partly built value is dropped and ParseJson gives nullopt.
 */
#include "check/json_test_reader.h"

#include <cstdlib>

namespace kvtest {
namespace {

class Parser {
 public:
  // Keeps only a view: the text must outlive the parser, as it does within ParseJson's one call.
  explicit Parser(std::string_view text) : text_(text) {}

  std::optional<JsonValue> ParseDocument() {
    JsonValue value;
    if (!ParseValue(value, 0)) return std::nullopt;
    SkipSpace();
    // Trailing text fails the whole document: "1 2" reads 1 and then finds '2' left over.
    if (pos_ != text_.size()) return std::nullopt;
    return value;
  }

 private:
  // Only the four white-space bytes JSON allows; a form feed, for one, fails the parse.
  void SkipSpace() {
    while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' ||
                                   text_[pos_] == '\n' || text_[pos_] == '\r')) {
      ++pos_;
    }
  }

  bool Take(char c) {
    if (pos_ < text_.size() && text_[pos_] == c) {
      ++pos_;
      return true;
    }
    return false;
  }

  // substr stops at the end of the text, so a shorter tail such as "tr" compares unequal instead
  // of reading past the end.
  bool TakeWord(std::string_view word) {
    if (text_.substr(pos_, word.size()) != word) return false;
    pos_ += word.size();
    return true;
  }

  bool ParseValue(JsonValue& value, int nDepth) {
    // Bounds the recursion: the outermost value is at depth 0, so 65 nested arrays parse and 66
    // fail.
    if (nDepth > 64) return false;
    SkipSpace();
    if (pos_ >= text_.size()) return false;
    const char c = text_[pos_];
    if (c == '{') return ParseObject(value, nDepth);
    if (c == '[') return ParseArray(value, nDepth);
    if (c == '"') {
      value.type = JsonValue::Type::kString;
      return ParseString(value.text);
    }
    if (TakeWord("true") || TakeWord("false")) {
      value.type = JsonValue::Type::kBool;
      // pos_ is just past the word, so pos_ - 2 is the byte before its final 'e': 'u' in true, 's'
      // in false.
      value.bValue = text_[pos_ - 2] == 'u';  // "tru|e" versus "fals|e"
      return true;
    }
    // A null leaves the value's default type kNull, as each caller passes a fresh value.
    if (TakeWord("null")) return true;
    // Anything else must be a number; a letter fails there, since no digit is found.
    return ParseNumber(value);
  }

  bool ParseNumber(JsonValue& value) {
    const size_t nStart = pos_;
    Take('-');
    // A leading 0 takes no more digits here, so "01" stops after the 0 and the caller fails on the
    // leftover '1'; a '+' sign or ".5" fails as no digit is found.
    if (Take('0')) {
    } else if (!Digits()) {
      return false;
    }
    // A point needs digits after it: "1." fails.
    if (Take('.') && !Digits()) return false;
    if (Take('e') || Take('E')) {
      // The exponent's sign is optional, at most one of '+' and '-'.
      if (!Take('+')) Take('-');
      if (!Digits()) return false;
    }
    value.type = JsonValue::Type::kNumber;
    // Converts exactly the span just checked; the copy gives strtod the terminating NUL the view
    // lacks.
    value.dNumber = std::strtod(std::string(text_.substr(nStart, pos_ - nStart)).c_str(), nullptr);
    return true;
  }

  bool Digits() {
    const size_t nStart = pos_;
    while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') ++pos_;
    return pos_ > nStart;
  }

  // Callers have seen the '['. A trailing comma fails: in "[1,]" the value after ',' starts at
  // ']', which ParseNumber refuses.
  bool ParseArray(JsonValue& value, int nDepth) {
    value.type = JsonValue::Type::kArray;
    Take('[');
    SkipSpace();
    if (Take(']')) return true;
    for (;;) {
      JsonValue item;
      if (!ParseValue(item, nDepth + 1)) return false;
      value.items.push_back(std::move(item));
      SkipSpace();
      if (Take(']')) return true;
      if (!Take(',')) return false;
    }
  }

  bool ParseObject(JsonValue& value, int nDepth) {
    value.type = JsonValue::Type::kObject;
    Take('{');
    SkipSpace();
    if (Take('}')) return true;
    for (;;) {
      // Needed after ',' as well, since the name's quote is checked byte by byte before
      // ParseString, which skips no space.
      SkipSpace();
      std::string name;
      if (pos_ >= text_.size() || text_[pos_] != '"' || !ParseString(name)) return false;
      SkipSpace();
      if (!Take(':')) return false;
      JsonValue member;
      if (!ParseValue(member, nDepth + 1)) return false;
      // A repeated member name fails the object: {"a":1,"a":2} is refused.
      if (!value.members.emplace(std::move(name), std::move(member)).second) return false;
      SkipSpace();
      if (Take('}')) return true;
      if (!Take(',')) return false;
    }
  }

  // Exactly four hex digits of either case; on failure the position is left mid-escape, which does
  // not matter since the whole parse fails.
  bool Hex4(unsigned& nCode) {
    if (pos_ + 4 > text_.size()) return false;
    nCode = 0;
    for (int i = 0; i < 4; ++i) {
      const char c = text_[pos_++];
      nCode <<= 4;
      if (c >= '0' && c <= '9') {
        nCode |= static_cast<unsigned>(c - '0');
      } else if (c >= 'a' && c <= 'f') {
        nCode |= static_cast<unsigned>(c - 'a' + 10);
      } else if (c >= 'A' && c <= 'F') {
        nCode |= static_cast<unsigned>(c - 'A' + 10);
      } else {
        return false;
      }
    }
    return true;
  }

  // Encodes one code point, at most 0x10FFFF, as 1 to 4 UTF-8 bytes: 0xFF becomes 0xC3 0xBF, and 0
  // becomes a NUL byte in the text.
  static void AppendUtf8(std::string& out, unsigned nCode) {
    if (nCode < 0x80) {
      out += static_cast<char>(nCode);
    } else if (nCode < 0x800) {
      out += static_cast<char>(0xc0 | (nCode >> 6));
      out += static_cast<char>(0x80 | (nCode & 0x3f));
    } else if (nCode < 0x10000) {
      out += static_cast<char>(0xe0 | (nCode >> 12));
      out += static_cast<char>(0x80 | ((nCode >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (nCode & 0x3f));
    } else {
      out += static_cast<char>(0xf0 | (nCode >> 18));
      out += static_cast<char>(0x80 | ((nCode >> 12) & 0x3f));
      out += static_cast<char>(0x80 | ((nCode >> 6) & 0x3f));
      out += static_cast<char>(0x80 | (nCode & 0x3f));
    }
  }

  // Raw bytes must be valid UTF-8: take one whole sequence.
  bool TakeUtf8(std::string& out) {
    const auto c = static_cast<unsigned char>(text_[pos_]);
    // The lead byte sets the length; 0x80 to 0xC1 and 0xF5 up give 0, as they are continuation
    // bytes or can only start overlong or too-large forms.
    size_t nLength = c < 0x80 ? 1 : c >= 0xc2 && c <= 0xdf ? 2 : c >= 0xe0 && c <= 0xef ? 3
                                     : c >= 0xf0 && c <= 0xf4 ? 4 : 0;
    if (nLength == 0 || pos_ + nLength > text_.size()) return false;
    // Masks off the length marker: 0x1F for two bytes, 0x0F for three, 0x07 for four.
    unsigned nCode = nLength == 1 ? c : c & (0x7fU >> nLength);
    for (size_t i = 1; i < nLength; ++i) {
      const auto next = static_cast<unsigned char>(text_[pos_ + i]);
      if ((next & 0xc0) != 0x80) return false;
      nCode = (nCode << 6) | (next & 0x3fU);
    }
    static const unsigned kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    // Refuses overlong forms, code points past 0x10FFFF and surrogates: E0 80 80 decodes to 0,
    // below the three-byte minimum 0x800, and ED A0 80 decodes to 0xD800.
    if (nCode < kMin[nLength] || nCode > 0x10ffff || (nCode >= 0xd800 && nCode <= 0xdfff)) {
      return false;
    }
    // The checked bytes are copied as they stand, not re-encoded.
    out.append(text_.substr(pos_, nLength));
    pos_ += nLength;
    return true;
  }

  bool ParseString(std::string& out) {
    // Consumes the opening quote, which each caller has already checked.
    Take('"');
    for (;;) {
      if (pos_ >= text_.size()) return false;
      const auto c = static_cast<unsigned char>(text_[pos_]);
      if (c == '"') {
        ++pos_;
        return true;
      }
      // Raw bytes below 0x20 fail, as JSON requires them escaped; 0x7F is let through.
      if (c < 0x20) return false;
      if (c != '\\') {
        if (!TakeUtf8(out)) return false;
        continue;
      }
      ++pos_;
      if (pos_ >= text_.size()) return false;
      const char e = text_[pos_++];
      switch (e) {
        case '"': out += '"'; break;
        case '\\': out += '\\'; break;
        case '/': out += '/'; break;
        case 'b': out += '\b'; break;
        case 'f': out += '\f'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 't': out += '\t'; break;
        case 'u': {
          unsigned nCode = 0;
          if (!Hex4(nCode)) return false;
          if (nCode >= 0xd800 && nCode <= 0xdbff) {
            unsigned nLow = 0;
            if (!TakeWord("\\u") || !Hex4(nLow) || nLow < 0xdc00 || nLow > 0xdfff) return false;
            nCode = 0x10000 + ((nCode - 0xd800) << 10) + (nLow - 0xdc00);
          } else if (nCode >= 0xdc00 && nCode <= 0xdfff) {
            // A low surrogate without a high one before it fails.
            return false;
          }
          AppendUtf8(out, nCode);
          break;
        }
        default:
          return false;
      }
    }
  }

  std::string_view text_;
  size_t pos_ = 0;
};

}  // namespace

// A fresh parser per call, so the position starts at 0 each time.
std::optional<JsonValue> ParseJson(std::string_view text) { return Parser(text).ParseDocument(); }

}  // namespace kvtest
