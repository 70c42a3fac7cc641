/*
 * Builds and recognises the backup and temporary names beside an rc file. RandomTempNameOf turns
 * each of six random bytes into an alphabet character by remainder. IsTempNameOf accepts only that
 * shape: the name, ".tmp", then six alphabet characters. So cleanup matches only names this code
 * could have produced, plus the exact backup name.
 */
#include "kvfiletool/side_names.h"

#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>

namespace {

constexpr std::string_view kTempAlphabet =
    "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";

bool IsTempChar(char c) { return kTempAlphabet.find(c) != std::string_view::npos; }

// Random bytes from the kernel; should it refuse, the clock still makes a
// collision unlikely, and creation is exclusive either way.
std::array<unsigned char, kTempRandomChars> RandomBytes() {
  std::array<unsigned char, kTempRandomChars> bytes{};
  ssize_t nGot = -1;
  do {
    nGot = ::getrandom(bytes.data(), bytes.size(), GRND_NONBLOCK);
  } while (nGot < 0 && errno == EINTR);
  // A failure or short count, such as EAGAIN from GRND_NONBLOCK before the kernel's pool is ready,
  // falls back to the clock. Each byte takes the low eight bits of the current value, which is
  // then stepped by a linear congruential update.
  if (nGot != static_cast<ssize_t>(bytes.size())) {
    auto nTicks = static_cast<unsigned long long>(
        std::chrono::steady_clock::now().time_since_epoch().count());
    for (unsigned char& byte : bytes) {
      byte = static_cast<unsigned char>(nTicks);
      nTicks = nTicks * 6364136223846793005ULL + 1442695040888963407ULL;
    }
  }
  return bytes;
}

}  // namespace

std::string BackupNameOf(std::string_view name) { return std::string(name).append(kBackupSuffix); }

std::string RandomTempNameOf(std::string_view name) {
  std::string temp = std::string(name).append(kTempInfix);
  // The alphabet has 62 characters, so a byte of 200 gives index 200 % 62 = 14, the letter 'o'.
  for (const unsigned char byte : RandomBytes()) temp += kTempAlphabet[byte % kTempAlphabet.size()];
  return temp;
}

bool IsTempNameOf(std::string_view entry, std::string_view name) {
  if (!entry.starts_with(name)) return false;
  const std::string_view rest = entry.substr(name.size());
  // For the name "rc", the entry "rc.tmpAbC123" leaves ".tmpAbC123", which is 4 + 6 = 10
  // characters as required; "rc.tmpl" leaves only 5.
  if (rest.size() != kTempInfix.size() + kTempRandomChars || !rest.starts_with(kTempInfix)) {
    return false;
  }
  for (const char c : rest.substr(kTempInfix.size())) {
    if (!IsTempChar(c)) return false;
  }
  return true;
}

bool IsSideNameOf(std::string_view entry, std::string_view name) {
  // The backup suffix must match exactly, so "rc.older" leaves ".older" and is not a side name.
  return (entry.starts_with(name) && entry.substr(name.size()) == kBackupSuffix) ||
         IsTempNameOf(entry, name);
}
