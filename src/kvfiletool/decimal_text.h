// Base-10 text and integers: the conversion every reader of numbers shares,
// and the text the writer puts in a file.
#pragma once

#include <array>
#include <charconv>
#include <cstdint>
#include <string_view>

// Skips leading white space, takes an optional sign and then digits up to the
// first non-digit. No digits gives 0; a number beyond the 32-bit range gives
// the nearest 32-bit limit. Never fails.
int32_t ParseInt32(std::string_view text);

// The low 16 bits of `nValue`, as the 16-bit fields of the record store it.
constexpr int16_t NarrowTo16(int32_t nValue) {
  return static_cast<int16_t>(static_cast<uint16_t>(static_cast<uint32_t>(nValue)));
}

// `nValue` as base-10 text, made without the stream's formatting.
class DecimalText {
 public:
  explicit DecimalText(int32_t nValue)
      : nLength_(static_cast<size_t>(std::to_chars(aText_.begin(), aText_.end(), nValue).ptr -
                                     aText_.begin())) {}
  std::string_view Text() const { return {aText_.data(), nLength_}; }

 private:
  std::array<char, 12> aText_{};  // "-2147483648" and room to spare
  size_t nLength_;
};
