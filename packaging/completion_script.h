// The bash completion script of the per-model commands, written from the
// parameter table so that it offers exactly the options and tokens the tool
// accepts. After an option it asks the installed program what the model
// allows ("--complete OPTION", started under the name of the command being
// completed) and falls back to the table's tokens when that fails. Apart
// from that one run it uses only bash builtins (compgen, complete), so it
// works without the bash-completion package's helpers.
#pragma once

#include <cstdio>
#include <span>
#include <string>
#include <string_view>

#include "kvfiletool/rc_info.h"

// True when `word` can stand unquoted in the generated script: letters,
// digits, "_", ".", "+" and "-" only, and not empty.
bool IsPlainShellWord(std::string_view word);

// `path` in single quotes, each quote in it written as '\'', so that bash
// takes it as one word without expanding anything. Empty when `path` is not
// absolute: the script runs exactly the program named, wherever the shell
// stands.
std::string QuotedProgramPath(std::string_view path);

// Writes the script: a completion function and its registration for every
// name in `commands` and for every command on PATH that starts with
// `prefix`. The values after an option are asked of `program` (an absolute
// path) alone, never of the command as typed. Returns false, having written
// nothing, when the prefix, a command name, an option or a token is not a
// plain shell word or `program` is not absolute; false as well when the
// stream reports a write error.
bool WriteCompletionScript(std::FILE* pFile, const RcInfo& rcInfo, std::string_view prefix,
                           std::string_view program,
                           std::span<const std::string_view> commands);
