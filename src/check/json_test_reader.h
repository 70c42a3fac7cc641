// Test support: a strict reader of JSON text, so the tests can check that the
// checker's output parses and read its records back.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kvtest {

struct JsonValue {
  enum class Type { kNull, kBool, kNumber, kString, kArray, kObject };
  Type type = Type::kNull;
  bool bValue = false;
  double dNumber = 0;
  std::string text;  // decoded, as UTF-8
  std::vector<JsonValue> items;
  std::map<std::string, JsonValue> members;
};

// The value that `text` holds, white space around it allowed; nullopt when
// it is not exactly one well-formed JSON value (RFC 8259), including a
// string that holds a raw control byte or bytes that are not UTF-8.
std::optional<JsonValue> ParseJson(std::string_view text);

}  // namespace kvtest
