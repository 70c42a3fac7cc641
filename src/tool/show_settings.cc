/*
 * Writes the settings held in an RcInfo either as one text line per option or as a single JSON
 * document. PrintShow checks both pointers and picks the form. Either form walks rows up to the
 * smaller of nParamCount and kParamCount, pairing each Param with the RowOrigin at the same index.
 * Every row takes its value from CurrentText and its caveats from Notes, so both forms carry the
 * same notes: escaped with ShownText in text, left raw in JSON.
 */
#include "tool/show_settings.h"

#include <string>
#include <vector>

#include "diag/assert.h"
#include "diag/json_writer.h"
#include "diag/text_escape.h"
#include "kvfiletool/param_access.h"

namespace {

// The current value as the next rewrite writes it.
std::string CurrentText(const Param& param) {
  // Number rows give nValue in decimal. List rows give the token at nIndex, or an empty string
  // when HasValidSelection rejects the selection, so an invalid index is never used to read
  // ppszValue.
  if (!IsListRow(param)) return std::to_string(param.nValue);
  if (!HasValidSelection(param)) return "";
  return param.ppszValue[param.nIndex];
}

// Why the current value needs a second look: not the file's own, or not
// allowed. Texts from the file are escaped with `escape`.
template <typename Escape>
std::vector<std::string> Notes(const Param& param, const RowOrigin& origin, Escape escape) {
  std::vector<std::string> notes;
  // The three origin cases form one chain, and only the first that holds is noted. A row not in
  // the file is never checked for a bad token or a cut. Together with the allowed check below, a
  // row gets at most two notes.
  if (!origin.bInFile) {
    notes.emplace_back("not in the rc file: the initial value");
  } else if (origin.bNotAToken) {
    // The file's text comes from outside the table and is escaped, while the key and the current
    // token are used as they are.
    notes.push_back("the rc file's '" + escape(origin.fileValue) + "' is not a token of " +
                    param.pszName + ": " + CurrentText(param) + " stands");
  } else if (origin.bCut) {
    notes.push_back("the rc file's '" + escape(origin.fileValue) +
                    "' does not fit 16 bits: kept as " + CurrentText(param));
  }
  // The wording depends on the row kind: list rows miss an offered item, number rows miss the
  // nMin..nMax range.
  if (!IsCurrentSettingAllowed(param)) {
    notes.emplace_back(IsListRow(param) ? "not offered by this model"
                                        : "outside the model's range");
  }
  return notes;
}

void Put(FILE* pStream, std::string_view text) {
  // The result of fwrite is not checked here, and errors stay on the stream for FinishOutput to
  // report.
  std::fwrite(text.data(), 1, text.size(), pStream);
}

void PutTextRow(FILE* pStream, const Param& param, const RowOrigin& origin) {
  // A list row reads like "opt/key: a *b c", where "*" marks the current item among the offered
  // ones.
  std::string line = std::string(param.pszOption) + "/" + param.pszName + ":";
  if (IsListRow(param)) {
    for (const int nItem : OfferedItems(param)) {
      line += nItem == param.nIndex ? " *" : " ";
      line += param.ppszValue[nItem];
    }
    // A row whose model offers no item still gets a visible marker instead of ending at the colon.
    if (OfferedItems(param).empty()) line += " (nothing offered)";
    // A current item the model does not offer still shows, marked.
    if (!IsCurrentSettingAllowed(param)) line.append(" *").append(CurrentText(param));
  } else {
    // A number row reads like "opt/key: 3 (0..10)": the current value, then the allowed range.
    line.append(" ").append(CurrentText(param)).append(" (");
    line.append(std::to_string(param.nMin)).append("..").append(std::to_string(param.nMax));
    line.append(")");
  }
  const std::vector<std::string> notes = Notes(param, origin, ShownText);
  // The first note opens "  [" and later ones are joined with "; ". Two notes give "  [n1; n2]",
  // and a row without notes gets no brackets.
  for (size_t i = 0; i < notes.size(); ++i) line.append(i == 0 ? "  [" : "; ").append(notes[i]);
  if (!notes.empty()) line += "]";
  line += "\n";
  Put(pStream, line);
}

// Each row is one JSON object on one line. "current" is a string for list rows and a number
// otherwise. "in_file" is the raw file text, or null when the file lacks the row. The object then
// holds either "choices" or "min"/"max", and always a "notes" array, which may be empty.
void PutJsonRow(JsonWriter& json, const Param& param, const RowOrigin& origin) {
  using Layout = JsonWriter::Layout;
  const bool bList = IsListRow(param);
  json.BeginObject(Layout::kOneLine);
  json.StringField("option", param.pszOption);
  json.StringField("key", param.pszName);
  json.StringField("type", bList ? "list" : "number");
  json.Key("current");
  if (bList) {
    json.String(CurrentText(param));
  } else {
    json.Number(param.nValue);
  }
  json.Key("in_file");
  if (origin.bInFile) {
    json.String(origin.fileValue);
  } else {
    json.Null();
  }
  json.BoolField("allowed", IsCurrentSettingAllowed(param));
  if (bList) {
    json.Key("choices");
    json.BeginArray(Layout::kOneLine);
    for (const int nItem : OfferedItems(param)) json.String(param.ppszValue[nItem]);
    json.End();
  } else {
    json.NumberField("min", param.nMin);
    json.NumberField("max", param.nMax);
  }
  json.Key("notes");
  json.BeginArray(Layout::kOneLine);
  // The identity lambda keeps note texts unescaped, because they go in as JSON strings.
  for (const std::string& note :
       Notes(param, origin, [](std::string_view text) { return std::string(text); })) {
    json.String(note);
  }
  json.End();
  json.End();
}

// The top-level object holds the model, the printer, both paths and an "options" array with one
// object per row.
void PrintShowJson(FILE* pStream, const RcInfo* pRcInfo, const RowOrigins& origins,
                   const ShowContext& context) {
  using Layout = JsonWriter::Layout;
  JsonWriter json(pStream);
  json.BeginObject(Layout::kLines);
  json.StringField("model", context.model);
  json.StringField("printer", pRcInfo->szPrinter);
  json.StringField("function_list", context.funcPath);
  json.StringField("rc_file", context.rcPath);
  json.Key("options");
  json.BeginArray(Layout::kLines);
  for (int nRow = 0; nRow < pRcInfo->nParamCount && nRow < kParamCount; ++nRow) {
    PutJsonRow(json, pRcInfo->pParams[nRow], origins[nRow]);
  }
  json.End();
  json.End();
  // The document ends only after the options array and the top-level object are both closed.
  json.EndDocument();
}

}  // namespace

void PrintShow(FILE* pStream, const RcInfo* pRcInfo, const RowOrigins& origins,
               const ShowContext& context, bool bJson) {
  KV_ASSERT(pStream);
  KV_ASSERT(pRcInfo);
  // The JSON form writes no text header lines.
  if (bJson) {
    PrintShowJson(pStream, pRcInfo, origins, context);
    return;
  }
  const std::string_view printer(pRcInfo->szPrinter);
  Put(pStream, "function list : " + ShownText(context.funcPath) + "\n");
  Put(pStream, "rc file       : " + ShownText(context.rcPath) + "\n");
  // A blank line separates the three header lines from the option rows.
  Put(pStream, "printer       : " + ShownText(printer) + "\n\n");
  for (int nRow = 0; nRow < pRcInfo->nParamCount && nRow < kParamCount; ++nRow) {
    PutTextRow(pStream, pRcInfo->pParams[nRow], origins[nRow]);
  }
}
