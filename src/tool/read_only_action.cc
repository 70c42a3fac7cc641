/*
 * Recognizes the argument lists that only read or show settings. MatchReadOnlyAction drops
 * argument zero and tries the whole rest against MatchBare. If that fails, it peels one "-rcfile
 * PATH" pair off the front, or else off the back, and tries what remains. The path is kept only
 * when that remainder matched, so every other list yields kNone with both pointers null.
 */
#include "tool/read_only_action.h"

#include <span>
#include <string_view>

#include "tool/option_apply.h"

namespace {

// The action of `words` with no "-rcfile" pair among them.
ReadOnlyAction MatchBare(std::span<const char* const> words) {
  ReadOnlyAction action;
  // A leading kRcFileOption never counts as bare, so {"-rcfile", "--show"} stays kNone instead of
  // reading "-rcfile" as an action.
  if (words.empty() || std::string_view(words[0]) == kRcFileOption) return action;
  const std::string_view first(words[0]);
  if (words.size() == 1 && first == "--show") {
    action.kind = ReadOnlyKind::kShow;
  } else if (words.size() == 2 && first == "--show" && std::string_view(words[1]) == "--json") {
    action.kind = ReadOnlyKind::kShowJson;
  } else if (words.size() == 2 && first == "--complete") {
    action.kind = ReadOnlyKind::kComplete;
    action.pszOption = words[1];
  }
  return action;
}

}  // namespace

ReadOnlyAction MatchReadOnlyAction(int argc, const char* const* argv) {
  if (argc < 2 || argv == nullptr) return {};
  const std::span<const char* const> words(argv + 1, static_cast<size_t>(argc - 1));
  ReadOnlyAction action = MatchBare(words);
  // Fewer than three words cannot hold a pair and an action.
  if (action.kind != ReadOnlyKind::kNone || words.size() < 3) return action;
  // One "-rcfile PATH" pair, before the action or after it.
  if (std::string_view(words[0]) == kRcFileOption) {
    action = MatchBare(words.subspan(2));
    action.pszRcPath = words[1];
  } else if (std::string_view(words[words.size() - 2]) == kRcFileOption) {
    action = MatchBare(words.first(words.size() - 2));
    action.pszRcPath = words[words.size() - 1];
  }
  // A pair around a list that matched nothing must not leak its path.
  if (action.kind == ReadOnlyKind::kNone) action.pszRcPath = nullptr;
  return action;
}
