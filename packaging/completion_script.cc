#include "packaging/completion_script.h"

#include <string>

namespace {

constexpr char kRcFileOption[] = "-rcfile";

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

}  // namespace

bool IsPlainShellWord(std::string_view word) {
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsPlainChar(c)) return false;
  }
  return true;
}

bool WriteCompletionScript(std::FILE* pFile, const RcInfo& rcInfo, std::string_view prefix,
                           std::span<const std::string_view> commands) {
  // Everything goes into the script unquoted or in single quotes, so anything
  // but plain words is refused rather than escaped.
  if (!IsPlainShellWord(prefix) || !TableIsPlain(rcInfo)) return false;
  for (std::string_view command : commands) {
    if (!IsPlainShellWord(command)) return false;
  }

  std::string options;
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    options.append(rcInfo.pParams[nRow].pszOption).append(" ");
  }
  options.append(kRcFileOption);

  std::fputs(
      "# bash completion for the per-model commands of kvinkjetopt\n"
      "# Generated from the parameter table by kv_doc_gen; do not edit.\n"
      "#\n"
      "# The arguments are option/value pairs: positions 1, 3, 5, ... hold\n"
      "# options and the position after each its value, so the position alone\n"
      "# says what to offer.\n"
      "\n"
      "_kvinkjetopt_complete()\n"
      "{\n"
      "    local cur=${COMP_WORDS[COMP_CWORD]}\n"
      "    COMPREPLY=()\n"
      "    if (( COMP_CWORD % 2 == 1 )); then\n",
      pFile);
  std::fprintf(pFile, "        mapfile -t COMPREPLY < <(compgen -W '%s' -- \"$cur\")\n",
               options.c_str());
  std::fputs(
      "        return 0\n"
      "    fi\n"
      "    case ${COMP_WORDS[COMP_CWORD-1]} in\n",
      pFile);

  std::string numeric;
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    const Param& param = rcInfo.pParams[nRow];
    if (param.nCount == 0) {
      if (!numeric.empty()) numeric.append("|");
      numeric.append(param.pszOption);
      continue;
    }
    std::string tokens;
    for (int i = 0; i < param.nCount; ++i) {
      if (i > 0) tokens.append(" ");
      tokens.append(param.ppszValue[i]);
    }
    std::fprintf(pFile,
                 "        %s)\n"
                 "            mapfile -t COMPREPLY < <(compgen -W '%s' -- \"$cur\") ;;\n",
                 param.pszOption, tokens.c_str());
  }
  if (!numeric.empty()) {
    std::fprintf(pFile,
                 "        %s)\n"
                 "            ;;  # numeric: no value to offer\n",
                 numeric.c_str());
  }
  std::fprintf(pFile,
               "        %s)\n"
               "            compopt -o filenames 2>/dev/null || true\n"
               "            mapfile -t COMPREPLY < <(compgen -f -- \"$cur\") ;;\n",
               kRcFileOption);
  std::fputs(
      "    esac\n"
      "    return 0\n"
      "}\n"
      "\n"
      "# The installed per-model commands, and any other command on PATH that\n"
      "# carries the prefix (a model added after this script was built).\n"
      "_kvinkjetopt_register()\n"
      "{\n",
      pFile);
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
