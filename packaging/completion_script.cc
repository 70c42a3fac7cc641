/*
 * Builds the bash completion's token table from the parameter table. CompletionValues first checks
 * every option and token with TableIsPlain, and only then does TokenTable assemble the text.
 */
#include "packaging/completion_script.h"

#include "kvfiletool/param_access.h"

namespace {

// ASCII letters, digits and "_", "." , "+", "-" only, so no quote, blank, newline or shell
// metacharacter passes.
bool IsPlainChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
         c == '.' || c == '+' || c == '-';
}

bool TableIsPlain(const RcInfo& rcInfo) {
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    const Param& param = rcInfo.pParams[nRow];
    // Every row's option is checked, numeric rows included, so one bad word anywhere refuses the
    // whole table.
    if (!IsPlainShellWord(param.pszOption)) return false;
    for (int i = 0; i < param.nCount; ++i) {
      if (!IsPlainShellWord(param.ppszValue[i])) return false;
    }
  }
  return true;
}

// The fallback: every token of each list row; nothing for a number.
std::string TokenTable(const RcInfo& rcInfo) {
  std::string table;
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    const Param& param = rcInfo.pParams[nRow];
    if (!IsListRow(param)) continue;
    if (!table.empty()) table.append("\n");
    // For example, "-duplex" with None, DuplexNoTumble and DuplexTumble gives "        -duplex)
    // words='None DuplexNoTumble DuplexTumble' ;;".
    table.append("        ").append(param.pszOption).append(") words='");
    for (int i = 0; i < param.nCount; ++i) {
      if (i > 0) table.append(" ");
      table.append(param.ppszValue[i]);
    }
    table.append("' ;;");
  }
  return table;
}

}  // namespace

bool IsPlainShellWord(std::string_view word) {
  // An empty word is refused, so an arm never starts with a bare ")".
  if (word.empty()) return false;
  for (char c : word) {
    if (!IsPlainChar(c)) return false;
  }
  return true;
}

std::optional<std::vector<DocValue>> CompletionValues(const RcInfo& rcInfo) {
  if (!TableIsPlain(rcInfo)) return std::nullopt;
  std::vector<DocValue> values;
  values.push_back({"KV_TOKEN_TABLE", TokenTable(rcInfo)});
  return values;
}
