// Base-10 text to integer conversion shared by every reader of numbers.
#pragma once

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
