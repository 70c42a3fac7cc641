#include "tool/command_line.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>

#include "fixed/fixed_paths.h"
#include "kvfiletool/path_parts.h"
#include "kvfiletool/rc_info.h"

namespace {

using Words = std::span<const char* const>;

constexpr std::array kForms{
    ActionForm{RunKind::kListing, FormRole::kUsageOnly, "", ActionTail::kNothing, true, kInBoth, "",
               "list the files, options and values"},
    ActionForm{RunKind::kRewrite, FormRole::kUsageOnly, "", ActionTail::kPairs, true, kInHelp,
               "OPTION VALUE...", "check the pairs, then rewrite the rc file"},
    ActionForm{RunKind::kRewrite, FormRole::kUsageOnly, "", ActionTail::kPairs, true, kInManual,
               "OPTION VALUE... [-rcfile PATH]", ""},
    ActionForm{RunKind::kRewrite, FormRole::kUsageOnly, "", ActionTail::kPairs, true, kInHelp,
               "-rcfile PATH [OPTION VALUE]...", "the same on another rc file"},
    ActionForm{RunKind::kShow, FormRole::kUsageOnly, "", ActionTail::kRcFile, true, kInManual,
               "--show [--json] [-rcfile PATH]", ""},
    ActionForm{RunKind::kDryRun, FormRole::kAction, "--dry-run", ActionTail::kPairs, true, kInBoth,
               "--dry-run [OPTION VALUE]...", "print what that rewrite would write"},
    ActionForm{RunKind::kShow, FormRole::kAction, "--show", ActionTail::kRcFile, true, kInHelp,
               "--show [-rcfile PATH]", "what is set, and what the model allows"},
    ActionForm{RunKind::kShowJson, FormRole::kAction, "--show --json", ActionTail::kRcFile, true,
               kInHelp, "--show --json [-rcfile PATH]", "the same as one JSON document"},
    ActionForm{RunKind::kPrintRc, FormRole::kAction, "--print-rc", ActionTail::kRcFile, true,
               kInBoth, "--print-rc [-rcfile PATH]", "the rc file's bytes, owner and mode as JSON"},
    ActionForm{RunKind::kComplete, FormRole::kAction, "--complete", ActionTail::kOptionRcFile,
               false, kNowhere, "--complete OPTION [-rcfile PATH]",
               "what may follow OPTION, one per line"},
    ActionForm{RunKind::kCompleteLine, FormRole::kAction, "--complete-line", ActionTail::kWords,
               false, kNowhere, "--complete-line N WORD...", "what may stand at word N of WORD..."},
    ActionForm{RunKind::kHelp, FormRole::kAction, "--help", ActionTail::kNothing, true, kInBoth,
               "--help | --version", ""},
    ActionForm{RunKind::kVersion, FormRole::kAction, "--version", ActionTail::kNothing, true,
               kNowhere, "--version", ""},
};
// The matcher and the completion go by the role; a row's words say the same.
static_assert(std::all_of(kForms.begin(), kForms.end(), [](const ActionForm& form) {
  return form.words.empty() == (form.role == FormRole::kUsageOnly);
}));

// An action's words, split at blanks; at most two.
struct FormWords {
  std::array<std::string_view, 2> aWord{};
  size_t nCount = 0;
};

FormWords SplitWords(std::string_view words) {
  FormWords split;
  while (!words.empty() && split.nCount < split.aWord.size()) {
    const size_t nBlank = words.find(' ');
    split.aWord[split.nCount++] = words.substr(0, nBlank);
    words = nBlank == std::string_view::npos ? std::string_view() : words.substr(nBlank + 1);
  }
  return split;
}

bool IsRcFileOption(std::string_view word) { return word == kRcFileOption; }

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

// The path of the last "-rcfile" at an option position of the pairs that
// start at `words[nStart]` and have a value after it, leaving out the pair
// that holds word `nSkip`; null when there is none.
const char* LastRcFilePath(Words words, size_t nStart, size_t nSkip) {
  const char* pszPath = nullptr;
  for (size_t i = nStart; i + 1 < words.size(); i += 2) {
    if (i == nSkip || i + 1 == nSkip) continue;
    if (IsRcFileOption(words[i])) pszPath = words[i + 1];
  }
  return pszPath;
}

bool Equal(Words words, const FormWords& form) {
  if (words.size() != form.nCount) return false;
  for (size_t i = 0; i < form.nCount; ++i) {
    if (form.aWord[i] != words[i]) return false;
  }
  return true;
}

// `words` as `form`, filling what it names into `*pLine`; false when they
// are not that form.
bool MatchForm(const ActionForm& form, Words words, CommandLine* pLine) {
  const FormWords own = SplitWords(form.words);
  const size_t n = own.nCount;
  // The words of the action and what follows them, where they stand at
  // `nAt` and `words` ends after `nRest` more words.
  const auto at = [&](size_t nAt, size_t nRest) {
    return words.size() == nAt + n + nRest && Equal(words.subspan(nAt, n), own);
  };
  switch (form.tail) {
    case ActionTail::kNothing:
      return at(0, 0);
    case ActionTail::kRcFile:
    case ActionTail::kOptionRcFile: {
      const size_t nArgs = form.tail == ActionTail::kOptionRcFile ? 1 : 0;
      size_t nAt = 0;
      if (at(0, nArgs)) {
        nAt = 0;
      } else if (words.size() > 2 && IsRcFileOption(words[0]) && at(2, nArgs)) {
        nAt = 2;
        pLine->pszRcPath = words[1];
      } else if (words.size() > 2 && IsRcFileOption(words[words.size() - 2]) && at(0, nArgs + 2)) {
        pLine->pszRcPath = words[words.size() - 1];
      } else {
        return false;
      }
      if (nArgs > 0) pLine->pszOption = words[nAt + n];
      return true;
    }
    case ActionTail::kPairs: {
      if (words.size() < n || (words.size() - n) % 2 != 0 || !Equal(words.first(n), own)) {
        return false;
      }
      const Words pairs = words.subspan(n);
      pLine->pairs = PairsToApply(pairs);
      pLine->pszRcPath = LastRcFilePath(pairs, 0, pairs.size());
      return true;
    }
    case ActionTail::kWords: {
      size_t nCursor = 0;
      if (words.size() < n + 1 || !Equal(words.first(n), own)) return false;
      const std::string_view number = words[n];
      const auto [pEnd, error] =
          std::from_chars(number.data(), number.data() + number.size(), nCursor);
      const Words line = words.subspan(n + 1);
      if (error != std::errc() || pEnd != number.data() + number.size() || nCursor < 1 ||
          nCursor > line.size()) {
        return false;
      }
      pLine->words = line;
      pLine->nCursor = nCursor - 1;
      return true;
    }
  }
  return false;
}

// The completion of a position inside pairs that start at `words[nStart]`.
void CompletePairs(Words words, size_t nStart, size_t nCursor, Completion* pCompletion) {
  if ((nCursor - nStart) % 2 == 0) {
    pCompletion->bOptions = true;
    pCompletion->words.emplace_back(kRcFileOption);
    return;
  }
  const std::string_view option = words[nCursor - 1];
  if (IsRcFileOption(option)) {
    pCompletion->bFiles = true;
  } else {
    pCompletion->pszValueOf = words[nCursor - 1];
    pCompletion->pszRcPath = LastRcFilePath(words, nStart, nCursor);
  }
}

// One element of a form written out: a literal word, a path, an option, or
// the pairs that take the rest of the line.
enum class Element { kWord, kPath, kOption, kPairs };
struct ShapeElement {
  Element kind;
  std::string_view word;  // kWord
  bool bOwn;              // one of the action's own words
};

// The ways `form` may be written, element by element.
std::vector<std::vector<ShapeElement>> ShapesOf(const ActionForm& form) {
  const FormWords own = SplitWords(form.words);
  std::vector<ShapeElement> core;
  for (size_t i = 0; i < own.nCount; ++i) core.push_back({Element::kWord, own.aWord[i], true});
  const std::vector<ShapeElement> rcPair = {{Element::kWord, kRcFileOption, false},
                                            {Element::kPath, {}, false}};
  std::vector<std::vector<ShapeElement>> shapes;
  switch (form.tail) {
    case ActionTail::kNothing:
      shapes.push_back(core);
      break;
    case ActionTail::kOptionRcFile:
      core.push_back({Element::kOption, {}, false});
      [[fallthrough]];
    case ActionTail::kRcFile: {
      shapes.push_back(core);
      std::vector<ShapeElement> after = core;
      after.insert(after.end(), rcPair.begin(), rcPair.end());
      shapes.push_back(after);
      std::vector<ShapeElement> before = rcPair;
      before.insert(before.end(), core.begin(), core.end());
      shapes.push_back(before);
      break;
    }
    case ActionTail::kPairs:
      core.push_back({Element::kPairs, {}, false});
      shapes.push_back(core);
      break;
    case ActionTail::kWords:
      break;  // asked by the completion, never completed
  }
  return shapes;
}

// Follows `shape` over the words before the cursor. Adds what may come next
// to `*pCompletion`; true when the words took the action's own words.
bool FollowShape(const ActionForm& form, const std::vector<ShapeElement>& shape, Words words,
                 size_t nCursor, Completion* pCompletion) {
  bool bOwnTaken = false;
  for (size_t i = 0; i < shape.size(); ++i) {
    const ShapeElement& element = shape[i];
    if (element.kind == Element::kPairs) {
      CompletePairs(words, i, nCursor, pCompletion);
      return bOwnTaken;
    }
    if (i == nCursor) {
      if (element.kind == Element::kPath) pCompletion->bFiles = true;
      if (element.kind == Element::kOption) pCompletion->bOptions = true;
      // Words no user types are not offered: the completion's own actions.
      if (element.kind == Element::kWord && (form.bOffered || !element.bOwn)) {
        pCompletion->words.push_back(element.word);
      }
      return bOwnTaken;
    }
    if (element.kind == Element::kWord && element.word != words[i]) return bOwnTaken;
    bOwnTaken = bOwnTaken || element.bOwn;
  }
  return bOwnTaken;
}

// What `words` (the arguments after the name) ask for, but the model.
CommandLine ReadWords(Words words) {
  if (words.empty()) {
    CommandLine line;
    line.kind = RunKind::kListing;
    return line;
  }
  for (const ActionForm& form : kForms) {
    if (form.role != FormRole::kAction) continue;
    CommandLine line;
    if (MatchForm(form, words, &line)) {
      line.kind = form.kind;
      return line;
    }
  }
  // Everything else is option/value pairs, whole or not.
  CommandLine line;
  line.pszRcPath = LastRcFilePath(words, 0, words.size());
  if (words.size() % 2 != 0) {
    line.kind = RunKind::kBadCount;
    return line;
  }
  line.kind = RunKind::kRewrite;
  line.pairs = PairsToApply(words);
  return line;
}

}  // namespace

std::span<const ActionForm> ActionForms() { return kForms; }

std::vector<OptionPair> PairsToApply(std::span<const char* const> words) {
  std::vector<OptionPair> pairs;
  for (size_t i = 0; i + 1 < words.size(); i += 2) {
    if (IsRcFileOption(words[i])) {
      if (i + 2 == words.size()) break;
      i += 2;  // the pair after it is a setting, even another "-rcfile"
    }
    pairs.push_back({words[i], words[i + 1]});
  }
  return pairs;
}

CommandLine ReadCommandLine(int argc, const char* const* argv) {
  CommandLine line = ReadWords(Words(argv + 1, static_cast<size_t>(argc - 1)));
  TakeModel(argv[0], &line);
  return line;
}

Completion CompleteAt(std::span<const char* const> words, size_t nCursor) {
  Completion completion;
  if (nCursor >= words.size()) return completion;
  bool bAction = false;
  bool bActionWord = false;
  for (const ActionForm& form : kForms) {
    if (form.role != FormRole::kAction) continue;
    bActionWord = bActionWord || (nCursor > 0 && SplitWords(form.words).aWord[0] == words[0]);
    for (const std::vector<ShapeElement>& shape : ShapesOf(form)) {
      bAction = FollowShape(form, shape, words, nCursor, &completion) || bAction;
    }
  }
  // The pair lists, unless the line is an action's: a list that starts
  // with an action's word is completed as that action.
  if (!bAction && !bActionWord) CompletePairs(words, 0, nCursor, &completion);
  std::sort(completion.words.begin(), completion.words.end());
  completion.words.erase(std::unique(completion.words.begin(), completion.words.end()),
                         completion.words.end());
  return completion;
}
