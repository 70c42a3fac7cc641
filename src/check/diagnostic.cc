/*
 * Turns diagnostics into text in two ways. The first is compiler-style lines, with the file name
 * passed through ShownText. The second is a JSON array built with JsonWriter, one single-line
 * object per diagnostic. SeverityName supplies the severity word that both use.
 */
#include "check/diagnostic.h"

#include "diag/json_writer.h"

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  // Reached only for a value outside the three enumerators, since every case returns.
  return "note";
}

void PrintDiagnostic(FILE* pOut, const Diagnostic& diagnostic) {
  const std::string file = ShownText(diagnostic.file);
  if (diagnostic.nLine > 0) {
    std::fprintf(pOut, "%s:%d: %s: %s\n", file.c_str(), diagnostic.nLine,
                 SeverityName(diagnostic.severity), diagnostic.message.c_str());
  } else {
    std::fprintf(pOut, "%s: %s: %s\n", file.c_str(), SeverityName(diagnostic.severity),
                 diagnostic.message.c_str());
  }
}

void PrintJson(FILE* pOut, std::span<const Diagnostic> diagnostics) {
  JsonWriter json(pOut);
  json.BeginArray(JsonWriter::Layout::kLines);
  for (const Diagnostic& d : diagnostics) {
    json.BeginObject(JsonWriter::Layout::kOneLine);
    json.StringField("file", d.file);
    json.NumberField("line", d.nLine);
    json.StringField("severity", SeverityName(d.severity));
    json.StringField("key", d.key);
    json.StringField("message", d.message);
    json.End();
  }
  json.End();
  json.EndDocument();
}
