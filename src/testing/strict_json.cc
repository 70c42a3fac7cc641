#include "testing/strict_json.h"

#include <set>
#include <string>
#include <vector>

namespace kvtest {

nlohmann::json ParseStrictJson(std::string_view text) {
  using Event = nlohmann::json::parse_event_t;
  // The parser keeps the last of two equal member names without a word:
  // the member names of every open object, to see a repeat.
  std::vector<std::set<std::string>> openObjects;
  bool bRepeated = false;
  const nlohmann::json::parser_callback_t noteNames = [&](int /*nDepth*/, Event event,
                                                          nlohmann::json& parsed) {
    if (event == Event::object_start) {
      openObjects.emplace_back();
    } else if (event == Event::key && !openObjects.empty()) {
      bRepeated = !openObjects.back().insert(parsed.get<std::string>()).second || bRepeated;
    } else if (event == Event::object_end && !openObjects.empty()) {
      openObjects.pop_back();
    }
    return true;
  };
  nlohmann::json value = nlohmann::json::parse(text, noteNames, false);
  if (bRepeated) return nlohmann::json(nlohmann::json::value_t::discarded);
  return value;
}

}  // namespace kvtest
