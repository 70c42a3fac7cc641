#include "packaging/completion_script.h"

#include <string>

#include "tool/option_apply.h"

namespace {

bool IsPlainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
         c == '_' || c == '.' || c == '+' || c == '-';
}

bool TableIsPlain(const RcInfo& rcInfo) {
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    const Param& param = rcInfo.pParams[nRow];
    if (!IsPlainShellWord(param.pszOption)) return false;
    for (int i = 0; i < param.nCount; ++i) {
      if (!IsPlainShellWord(param.ppszValue[i])) return false;
    }
  }
  return true;
}

// The parts of the script that do not depend on the table.
constexpr char kHead[] = R"(# bash completion for the per-model commands of kvinkjetopt
# Generated from the parameter table by kv_doc_gen; do not edit.
#
# The arguments are option/value pairs: positions 1, 3, 5, ... hold
# options and the position after each its value (2, 4, 6, ... and the one
# after each when the line starts with --dry-run), so the position alone
# says what to offer. The values offered are those the model allows, asked
# of the installed program ("--complete OPTION", with the rc file of the
# line's -rcfile pair); when it is missing or cannot read its files, every
# token of the table. --show, --help and --version start argument lists of
# their own and are completed as such.

# Sets REPLY to WORD as bash would pass it, where that needs no expansion:
# quotes and backslashes removed, a leading "~" or "~/" made $HOME. Fails
# on anything else bash would expand ($, `, ~user): user text is never
# evaluated.
_kvinkjetopt_unquote()
{
    local word=$1 quote='' c
    local -i i
    REPLY=
    if [[ $word == \~ || $word == \~/* ]]; then
        REPLY=$HOME
        word=${word:1}
    elif [[ $word == \~* ]]; then
        return 1
    fi
    for (( i = 0; i < ${#word}; i++ )); do
        c=${word:i:1}
        if [[ $quote == "'" ]]; then
            if [[ $c == "'" ]]; then quote=; else REPLY+=$c; fi
        elif [[ $c == '$' || $c == '`' ]]; then
            return 1
        elif [[ $c == \\ ]]; then
            (( ++i < ${#word} )) || return 1
            c=${word:i:1}
            # Within double quotes the backslash stays before other characters.
            [[ $quote == '"' && $c != [\"\\\$\`] ]] && REPLY+=\\
            REPLY+=$c
        elif [[ $c == '"' && $quote == '"' ]]; then
            quote=
        elif [[ -z $quote && ( $c == '"' || $c == "'" ) ]]; then
            quote=$c
        else
            REPLY+=$c
        fi
    done
    [[ -z $quote ]]
}

# Offers the words of WORDS (plain words, written in here) that start with
# the word being completed.
_kvinkjetopt_offer()
{
    mapfile -t COMPREPLY < <(compgen -W "$1" -- "$cur")
}

_kvinkjetopt_files()
{
    compopt -o filenames 2>/dev/null || true
    mapfile -t COMPREPLY < <(compgen -f -- "$cur")
}
)";

// %s: the program's quoted absolute path.
constexpr char kAllowed[] = R"(
# Offers what the model allows after OPTION: the tokens it offers, or the
# lower bound, current value and upper bound of a number. Asked of the
# installed program by its absolute path, started under the last component
# of the command being completed, which names the model: the command as
# typed may be anyone's program (./kvinkjetopt_x in another user's folder)
# and is never run. Asked as an argument list and never through eval, with
# the rc file the run would edit: the last -rcfile pair at an option
# position (START, the first option's, and every second one after it)
# outside the word being completed. Fails when the program is missing or
# cannot read its files, or a word cannot be taken without expanding it.
_kvinkjetopt_allowed()
{
    local option=$1 program=%s command out line REPLY
    local -a args=()
    local -i i start=$2
    [[ -x $program ]] || return 1
    _kvinkjetopt_unquote "${COMP_WORDS[0]}" || return 1
    command=$REPLY
    for (( i = start; i + 1 < ${#COMP_WORDS[@]}; i += 2 )); do
        (( i == COMP_CWORD || i + 1 == COMP_CWORD )) && continue
        if [[ ${COMP_WORDS[i]} == -rcfile ]]; then
            _kvinkjetopt_unquote "${COMP_WORDS[i+1]}" || return 1
            args=(-rcfile "$REPLY")
        fi
    done
    out=$(exec -a "${command##*/}" "$program" "${args[@]}" --complete "$option" \
        2>/dev/null </dev/null) || return 1
    COMPREPLY=()
    while IFS= read -r line; do
        [[ -n $line && $line == "$cur"* ]] && COMPREPLY+=("$line")
    done <<<"$out"
    return 0
}
)";

constexpr char kRegister[] = R"(
# The installed per-model commands, and any other command on PATH that
# carries the prefix (a model added after this script was built).
_kvinkjetopt_register()
{
)";

}  // namespace

bool IsPlainShellWord(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsPlainChar(c)) return false;
  }
  return true;
}

std::string QuotedProgramPath(std::string_view path) {
  if (path.empty() || path.front() != '/') return {};
  std::string quoted = "'";
  for (char c : path) {
    if (c == '\'') {
      quoted.append("'\\''");
    } else {
      quoted.push_back(c);
    }
  }
  quoted.push_back('\'');
  return quoted;
}

bool WriteCompletionScript(std::FILE* pFile, const RcInfo& rcInfo, std::string_view prefix,
                           std::string_view program,
                           std::span<const std::string_view> commands) {
  // Names go into the script unquoted or in single quotes, so anything but
  // plain words is refused rather than escaped. The program's path is the
  // admin's install prefix, which may hold anything: it is quoted instead.
  if (!IsPlainShellWord(prefix) || !TableIsPlain(rcInfo)) return false;
  for (std::string_view command : commands) {
    if (!IsPlainShellWord(command)) return false;
  }
  const std::string quotedProgram = QuotedProgramPath(program);
  if (quotedProgram.empty()) return false;

  // The table's options, blank-separated and as a case pattern.
  std::string options;
  std::string pattern;
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    if (nRow > 0) {
      options.append(" ");
      pattern.append("|");
    }
    options.append(rcInfo.pParams[nRow].pszOption);
    pattern.append(rcInfo.pParams[nRow].pszOption);
  }

  std::fputs(kHead, pFile);
  std::fprintf(pFile, kAllowed, quotedProgram.c_str());

  // The fallback: every token of the table; nothing for a number.
  std::fputs(
      "\n"
      "# Offers every token of OPTION's row in the table.\n"
      "_kvinkjetopt_table()\n"
      "{\n"
      "    case $1 in\n",
      pFile);
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    const Param& param = rcInfo.pParams[nRow];
    if (param.nCount == 0) continue;
    std::string tokens;
    for (int i = 0; i < param.nCount; ++i) {
      if (i > 0) tokens.append(" ");
      tokens.append(param.ppszValue[i]);
    }
    std::fprintf(pFile, "        %s) _kvinkjetopt_offer '%s' ;;\n", param.pszOption,
                 tokens.c_str());
  }
  std::fputs(
      "    esac\n"
      "}\n",
      pFile);

  std::fprintf(pFile,
               R"(
# Completes the lists that start with an action at START: "--show
# [--json] [-rcfile PATH]", "--complete OPTION [-rcfile PATH]", or either
# after "-rcfile PATH" (START 3), which then ends the list.
_kvinkjetopt_action()
{
    local -i start=$1
    local -a said=("${COMP_WORDS[@]:start:COMP_CWORD-start}")
    case ${said[0]}:${#said[@]}:$(( start == 3 )) in
        --show:1:0) _kvinkjetopt_offer '--json %s' ;;
        --show:1:1) _kvinkjetopt_offer '--json' ;;
        --show:2:0)
            [[ ${said[1]} == --json ]] && _kvinkjetopt_offer '%s'
            [[ ${said[1]} == %s ]] && _kvinkjetopt_files ;;
        --show:3:0) [[ ${said[*]:1} == '--json %s' ]] && _kvinkjetopt_files ;;
        --complete:1:?) _kvinkjetopt_offer '%s' ;;
        --complete:2:0) _kvinkjetopt_offer '%s' ;;
        --complete:3:0) [[ ${said[2]} == %s ]] && _kvinkjetopt_files ;;
    esac
    return 0
}
)",
               kRcFileOption, kRcFileOption, kRcFileOption, kRcFileOption, options.c_str(),
               kRcFileOption, kRcFileOption);

  std::fprintf(pFile,
               R"(
_kvinkjetopt_complete()
{
    local cur=${COMP_WORDS[COMP_CWORD]} first=${COMP_WORDS[1]}
    # The position of the first option.
    local -i start=1
    COMPREPLY=()
    if (( COMP_CWORD == 1 )); then
        _kvinkjetopt_offer '%s %s --show --dry-run --help --version'
        return 0
    fi
    case $first in
        --help|--version) return 0 ;;
        --show|--complete) _kvinkjetopt_action 1; return 0 ;;
        --dry-run) start=2 ;;
        %s)
            if (( COMP_CWORD > 3 )) && [[ ${COMP_WORDS[3]} == --show || ${COMP_WORDS[3]} == --complete ]]; then
                _kvinkjetopt_action 3
                return 0
            fi ;;
    esac
    if (( (COMP_CWORD - start) %% 2 == 0 )); then
        if (( COMP_CWORD == 3 )) && [[ $first == %s ]]; then
            _kvinkjetopt_offer '%s %s --show'
        else
            _kvinkjetopt_offer '%s %s'
        fi
        return 0
    fi
    case ${COMP_WORDS[COMP_CWORD-1]} in
        %s) _kvinkjetopt_files ;;
        %s)
            _kvinkjetopt_allowed "${COMP_WORDS[COMP_CWORD-1]}" "$start" ||
                _kvinkjetopt_table "${COMP_WORDS[COMP_CWORD-1]}" ;;
    esac
    return 0
}
)",
               options.c_str(), kRcFileOption, kRcFileOption, kRcFileOption, options.c_str(),
               kRcFileOption, options.c_str(), kRcFileOption, kRcFileOption, pattern.c_str());

  std::fputs(kRegister, pFile);
  std::fputs("    local -a names=(", pFile);
  for (size_t i = 0; i < commands.size(); ++i) {
    std::fprintf(pFile, "%s%.*s", i > 0 ? " " : "", static_cast<int>(commands[i].size()),
                 commands[i].data());
  }
  std::fputs(")\n", pFile);
  std::fprintf(pFile,
               "    local name\n"
               "    while IFS= read -r name; do\n"
               "        names+=(\"$name\")\n"
               "    done < <(compgen -c -- '%.*s')\n",
               static_cast<int>(prefix.size()), prefix.data());
  std::fputs(
      "    if (( ${#names[@]} > 0 )); then\n"
      "        complete -F _kvinkjetopt_complete -- \"${names[@]}\"\n"
      "    fi\n"
      "}\n"
      "_kvinkjetopt_register\n"
      "unset -f _kvinkjetopt_register\n",
      pFile);
  return std::ferror(pFile) == 0;
}
