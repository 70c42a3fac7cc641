// The argument lists that read and show instead of rewriting. They are
// matched whole: any other list, even one holding the same words, is a list
// of option/value pairs as always.
#pragma once

// The first word of a dry run, followed by whole option/value pairs: the
// rewrite they ask for is checked and printed, not made.
inline constexpr char kDryRunWord[] = "--dry-run";

enum class ReadOnlyKind {
  kNone,      // not one of these lists
  kShow,      // --show
  kShowJson,  // --show --json
  kComplete,  // --complete OPTION: what may follow OPTION, one per line
};

struct ReadOnlyAction {
  ReadOnlyKind kind = ReadOnlyKind::kNone;
  const char* pszRcPath = nullptr;  // the path of a "-rcfile PATH" pair, or null
  const char* pszOption = nullptr;  // the option of kComplete
};

// Matches "--show", "--show --json" and "--complete OPTION", each alone or
// with one "-rcfile PATH" pair before or after it.
ReadOnlyAction MatchReadOnlyAction(int argc, const char* const* argv);
