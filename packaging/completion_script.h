// The values of the bash completion's template
// (packaging/kvinkjetopt.bash-completion.in) that come from the parameter
// table: the options and tokens the tool accepts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kvfiletool/rc_info.h"

// One value of a template: what its placeholder "@NAME@" stands for.
struct DocValue {
  std::string_view name;  // NAME, without the "@"s
  std::string text;
};

// True when `word` can stand unquoted in the generated script: letters,
// digits, "_", ".", "+" and "-" only, and not empty.
bool IsPlainShellWord(std::string_view word);

// The completion's values from the table:
//   KV_TOKEN_TABLE     a case arm per list row setting `words` to all its
//                      tokens, for when the installed program is missing
// Nothing when an option or a token is not a plain shell word: they go into
// the script unquoted or in single quotes, so anything else is refused
// rather than escaped.
std::optional<std::vector<DocValue>> CompletionValues(const RcInfo& rcInfo);
