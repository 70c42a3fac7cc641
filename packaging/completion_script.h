// The values of the bash completion's template
// (packaging/kvinkjetopt.bash-completion.in) that come from the parameter
// table and the build: the options and tokens the tool accepts, the command
// names and the installed program the script asks what a model allows.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "kvfiletool/rc_info.h"
#include "packaging/template_fill.h"

// True when `word` can stand unquoted in the generated script: letters,
// digits, "_", ".", "+" and "-" only, and not empty.
bool IsPlainShellWord(std::string_view word);

// `path` in single quotes, each quote in it written as '\'', so that bash
// takes it as one word without expanding anything. Empty when `path` is not
// absolute: the script runs exactly the program named, wherever the shell
// stands.
std::string QuotedProgramPath(std::string_view path);

// The template's values for a script that registers every name in
// `commands` and every command on PATH that starts with `prefix`, and asks
// `program` (an absolute path) alone, never the command as typed, what a
// model allows:
//   KV_OPTIONS         the table's options, blank-separated
//   KV_OPTION_PATTERN  the same as a case pattern
//   KV_TOKEN_TABLE     a case arm per list row offering all its tokens
//   KV_RCFILE_OPTION   the tool's -rcfile
//   KV_PROGRAM         `program`, quoted
//   KV_COMMANDS        `commands`, blank-separated
//   KV_TOOL_PREFIX     `prefix`
// Nothing when the prefix, a command name, an option or a token is not a
// plain shell word, or `program` is not absolute.
std::optional<std::vector<TemplateValue>> CompletionValues(
    const RcInfo& rcInfo, std::string_view prefix, std::string_view program,
    std::span<const std::string_view> commands);
