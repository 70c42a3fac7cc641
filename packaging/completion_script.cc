#include "packaging/completion_script.h"

#include "kvfiletool/param_access.h"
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

// The fallback: every token of each list row; nothing for a number.
std::string TokenTable(const RcInfo& rcInfo) {
  std::string table;
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    const Param& param = rcInfo.pParams[nRow];
    if (!IsListRow(param)) continue;
    if (!table.empty()) table.append("\n");
    table.append("        ").append(param.pszOption).append(") _kvinkjetopt_offer '");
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

std::optional<std::vector<TemplateValue>> CompletionValues(
    const RcInfo& rcInfo, std::string_view prefix, std::string_view program,
    std::span<const std::string_view> commands) {
  // Names go into the script unquoted or in single quotes, so anything but
  // plain words is refused rather than escaped. The program's path is the
  // admin's install prefix, which may hold anything: it is quoted instead.
  if (!IsPlainShellWord(prefix) || !TableIsPlain(rcInfo)) return std::nullopt;
  std::string names;
  for (std::string_view command : commands) {
    if (!IsPlainShellWord(command)) return std::nullopt;
    if (!names.empty()) names.append(" ");
    names.append(command);
  }
  std::string quotedProgram = QuotedProgramPath(program);
  if (quotedProgram.empty()) return std::nullopt;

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

  std::vector<TemplateValue> values;
  values.push_back({"KV_OPTIONS", std::move(options)});
  values.push_back({"KV_OPTION_PATTERN", std::move(pattern)});
  values.push_back({"KV_TOKEN_TABLE", TokenTable(rcInfo)});
  values.push_back({"KV_RCFILE_OPTION", kRcFileOption});
  values.push_back({"KV_PROGRAM", std::move(quotedProgram)});
  values.push_back({"KV_COMMANDS", std::move(names)});
  values.push_back({"KV_TOOL_PREFIX", std::string(prefix)});
  return values;
}
