// Test support: reading back the JSON that the tool and the checker print,
// strictly enough to catch output that only a lenient reader would take.
#pragma once

#include <nlohmann/json.hpp>
#include <string_view>

namespace kvtest {

// The value `text` holds, white space around it allowed. A discarded value
// (is_discarded()) when `text` is not exactly one well-formed JSON value
// (RFC 8259: no raw control byte in a string, UTF-8 only, no trailing text)
// or when an object names a member twice. Never throws.
nlohmann::json ParseStrictJson(std::string_view text);

}  // namespace kvtest
