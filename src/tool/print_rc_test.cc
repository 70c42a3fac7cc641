/*
 * Checks Base64 against the standard's vectors, covering the empty input and one or two leftover
 * bytes. It also checks a byte table whose expected encoding is the whole digit alphabet in order,
 * and bytes with the high bit set.
 */
#include "tool/print_rc.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Base64, EncodesTheVectorsOfTheStandard) {
  using std::string_literals::operator""s;
  static const struct {
    std::string bytes;
    const char* encoded;
  } cases[] = {
      // RFC 4648, section 10.
      {"", ""},
      {"f", "Zg=="},
      {"fo", "Zm8="},
      {"foo", "Zm9v"},
      {"foob", "Zm9vYg=="},
      {"fooba", "Zm9vYmE="},
      {"foobar", "Zm9vYmFy"},
      // Every sextet value, and bytes with the high bit set.
      {"\x00\x10\x83\x10\x51\x87\x20\x92\x8b\x30\xd3\x8f\x41\x14\x93\x51\x55\x97"
       "\x61\x96\x9b\x71\xd7\x9f\x82\x18\xa3\x92\x59\xa7\xa2\x9a\xab\xb2\xdb\xaf"
       "\xc3\x1c\xb3\xd3\x5d\xb7\xe3\x9e\xbb\xf3\xdf\xbf"s,
       "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/"},
      {"\xff\xfe", "//4="},
  };
  for (const auto& c : cases) {
    // Labels a failure with the expected text, since the inputs may hold unprintable bytes.
    SCOPED_TRACE(c.encoded);
    EXPECT_EQ(Base64(c.bytes), c.encoded);
  }
}

}  // namespace
