#include "tool/show_settings.h"

#include <string>
#include <vector>

#include "diag/assert.h"
#include "diag/text_escape.h"
#include "kvfiletool/param_access.h"

namespace {

// The current value as the next rewrite writes it.
std::string CurrentText(const Param& param) {
  if (!IsListRow(param)) return std::to_string(param.nValue);
  if (!HasValidSelection(param)) return "";
  return param.ppszValue[param.nIndex];
}

// Why the current value needs a second look: not the file's own, or not
// allowed. Texts from the file are escaped with `escape`.
template <typename Escape>
std::vector<std::string> Notes(const Param& param, const RowOrigin& origin, Escape escape) {
  std::vector<std::string> notes;
  if (!origin.bInFile) {
    notes.emplace_back("not in the rc file: the initial value");
  } else if (origin.bNotAToken) {
    notes.push_back("the rc file's '" + escape(origin.fileValue) + "' is not a token of " +
                    param.pszName + ": " + CurrentText(param) + " stands");
  } else if (origin.bCut) {
    notes.push_back("the rc file's '" + escape(origin.fileValue) +
                    "' does not fit 16 bits: kept as " + CurrentText(param));
  }
  if (!IsCurrentSettingAllowed(param)) {
    notes.emplace_back(IsListRow(param) ? "not offered by this model"
                                        : "outside the model's range");
  }
  return notes;
}

void Put(FILE* pStream, std::string_view text) { std::fwrite(text.data(), 1, text.size(), pStream); }

void PutTextRow(FILE* pStream, const Param& param, const RowOrigin& origin) {
  std::string line = std::string(param.pszOption) + "/" + param.pszName + ":";
  if (IsListRow(param)) {
    for (const int nItem : OfferedItems(param)) {
      line += nItem == param.nIndex ? " *" : " ";
      line += param.ppszValue[nItem];
    }
    if (OfferedItems(param).empty()) line += " (nothing offered)";
    // A current item the model does not offer still shows, marked.
    if (!IsCurrentSettingAllowed(param)) line.append(" *").append(CurrentText(param));
  } else {
    line.append(" ").append(CurrentText(param)).append(" (");
    line.append(std::to_string(param.nMin)).append("..").append(std::to_string(param.nMax));
    line.append(")");
  }
  const std::vector<std::string> notes = Notes(param, origin, ShownText);
  for (size_t i = 0; i < notes.size(); ++i) line.append(i == 0 ? "  [" : "; ").append(notes[i]);
  if (!notes.empty()) line += "]";
  line += "\n";
  Put(pStream, line);
}

std::string JsonString(std::string_view text) {
  std::string quoted(1, '"');
  quoted.append(JsonEscaped(text)).push_back('"');
  return quoted;
}

void PutJsonRow(FILE* pStream, const Param& param, const RowOrigin& origin) {
  const bool bList = IsListRow(param);
  std::string row = "    {\"option\": " + JsonString(param.pszOption) +
                    ", \"key\": " + JsonString(param.pszName) + ", \"type\": \"" +
                    (bList ? "list" : "number") + "\", \"current\": ";
  row += bList ? JsonString(CurrentText(param)) : CurrentText(param);
  row += ", \"in_file\": ";
  row += origin.bInFile ? JsonString(origin.fileValue) : "null";
  row += ", \"allowed\": ";
  row += IsCurrentSettingAllowed(param) ? "true" : "false";
  if (bList) {
    row += ", \"choices\": [";
    const char* pszSeparator = "";
    for (const int nItem : OfferedItems(param)) {
      row.append(pszSeparator).append(JsonString(param.ppszValue[nItem]));
      pszSeparator = ", ";
    }
    row += "]";
  } else {
    row += ", \"min\": " + std::to_string(param.nMin) + ", \"max\": " + std::to_string(param.nMax);
  }
  row += ", \"notes\": [";
  const std::vector<std::string> notes = Notes(param, origin, [](std::string_view text) {
    return std::string(text);
  });
  for (size_t i = 0; i < notes.size(); ++i) row.append(i == 0 ? "" : ", ").append(JsonString(notes[i]));
  row += "]}";
  Put(pStream, row);
}

}  // namespace

void PrintShow(FILE* pStream, const RcInfo* pRcInfo, const RowOrigins& origins,
              const ShowContext& context, bool bJson) {
  KV_ASSERT(pStream);
  KV_ASSERT(pRcInfo);
  const std::string_view printer(pRcInfo->szPrinter);
  if (bJson) {
    Put(pStream, "{\n  \"model\": " + JsonString(context.model) + ",\n  \"printer\": " +
            JsonString(printer) + ",\n  \"function_list\": " + JsonString(context.funcPath) +
            ",\n  \"rc_file\": " + JsonString(context.rcPath) + ",\n  \"options\": [\n");
    for (int nRow = 0; nRow < pRcInfo->nParamCount && nRow < kParamCount; ++nRow) {
      if (nRow > 0) Put(pStream, ",\n");
      PutJsonRow(pStream, pRcInfo->pParams[nRow], origins[nRow]);
    }
    Put(pStream, "\n  ]\n}\n");
    return;
  }
  Put(pStream, "function list : " + ShownText(context.funcPath) + "\n");
  Put(pStream, "rc file       : " + ShownText(context.rcPath) + "\n");
  Put(pStream, "printer       : " + ShownText(printer) + "\n\n");
  for (int nRow = 0; nRow < pRcInfo->nParamCount && nRow < kParamCount; ++nRow) {
    PutTextRow(pStream, pRcInfo->pParams[nRow], origins[nRow]);
  }
}
