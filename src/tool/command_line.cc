#include "tool/command_line.h"

#include <span>

#include "kvfiletool/path_parts.h"
#include "kvfiletool/rc_info.h"
#include "tool/fixed_paths.h"
#include "tool/option_apply.h"

namespace {

using Words = std::span<const char* const>;

// The model cut out of the invocation name. Only the last path component
// counts, so that the tool finds its model however it was started: by
// name, through "./" or a full path.
void TakeModel(const char* pszInvocation, CommandLine* pLine) {
  const std::string_view name = BaseNameOf(pszInvocation);
  // The prefix is skipped unread: only its length counts.
  const size_t nPrefixLength = ToolPrefix().size();
  if (name.size() < nPrefixLength) return;
  pLine->model = name.substr(nPrefixLength);
  pLine->bModelFits = pLine->model.size() < sizeof RcInfo{}.szModel;
}

// The last "-rcfile" at an option position that still has a value after it,
// counted from `argv[1]`; null when there is none.
const char* PairsRcPath(int argc, const char* const* argv) {
  const char* pszPath = nullptr;
  for (int i = 1; i < argc - 1; i += 2) {
    if (std::string_view(argv[i]) == kRcFileOption) pszPath = argv[i + 1];
  }
  return pszPath;
}

// The read-only action that `words` are, with no "-rcfile" pair among them;
// kListing when they are none.
CommandLine MatchBareAction(Words words) {
  CommandLine line;
  if (words.empty()) return line;
  const std::string_view first(words[0]);
  if (words.size() == 1 && first == "--show") {
    line.kind = RunKind::kShow;
  } else if (words.size() == 2 && first == "--show" && std::string_view(words[1]) == "--json") {
    line.kind = RunKind::kShowJson;
  } else if (words.size() == 2 && first == "--complete") {
    line.kind = RunKind::kComplete;
    line.pszOption = words[1];
  }
  return line;
}

// The read-only action `words` are, alone or with one "-rcfile PATH" pair
// before or after it; kListing when they are none.
CommandLine MatchAction(Words words) {
  CommandLine line = MatchBareAction(words);
  if (line.kind != RunKind::kListing || words.size() < 3) return line;
  if (std::string_view(words[0]) == kRcFileOption) {
    line = MatchBareAction(words.subspan(2));
    line.pszRcPath = words[1];
  } else if (std::string_view(words[words.size() - 2]) == kRcFileOption) {
    line = MatchBareAction(words.first(words.size() - 2));
    line.pszRcPath = words[words.size() - 1];
  }
  if (line.kind == RunKind::kListing) line.pszRcPath = nullptr;
  return line;
}

}  // namespace

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  const Words words(argv + 1, static_cast<size_t>(argc - 1));
  CommandLine line = MatchAction(words);
  if (words.size() == 1 && std::string_view(words[0]) == "--help") {
    line.kind = RunKind::kHelp;
  } else if (words.size() == 1 && std::string_view(words[0]) == "--version") {
    line.kind = RunKind::kVersion;
  } else if (words.size() % 2 == 1 && std::string_view(words[0]) == kDryRunWord) {
    // The pairs follow the word: the same list as a rewrite's, one word on.
    line.kind = RunKind::kDryRun;
    line.nPairArgc = argc - 1;
    line.ppszPairArgv = argv + 1;
    line.pszRcPath = PairsRcPath(line.nPairArgc, line.ppszPairArgv);
  } else if (line.kind == RunKind::kListing && !words.empty()) {
    // Everything else is option/value pairs, whole or not.
    line.pszRcPath = PairsRcPath(argc, argv);
    line.kind = words.size() % 2 == 0 ? RunKind::kRewrite : RunKind::kBadCount;
    if (line.kind == RunKind::kRewrite) {
      line.nPairArgc = argc;
      line.ppszPairArgv = argv;
    }
  }
  TakeModel(argv[0], &line);
  return line;
}
