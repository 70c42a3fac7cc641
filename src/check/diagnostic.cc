#include "check/diagnostic.h"

const char* SeverityName(Severity severity) {
  switch (severity) {
    case Severity::kError:
      return "error";
    case Severity::kWarning:
      return "warning";
    case Severity::kNote:
      return "note";
  }
  return "note";
}

bool PrintDiagnostic(FILE* pOut, const Diagnostic& diagnostic) {
  const std::string file = ShownText(diagnostic.file);
  if (diagnostic.nLine > 0) {
    return std::fprintf(pOut, "%s:%d: %s: %s\n", file.c_str(), diagnostic.nLine,
                        SeverityName(diagnostic.severity), diagnostic.message.c_str()) >= 0;
  }
  return std::fprintf(pOut, "%s: %s: %s\n", file.c_str(), SeverityName(diagnostic.severity),
                      diagnostic.message.c_str()) >= 0;
}

bool PrintJson(FILE* pOut, std::span<const Diagnostic> diagnostics) {
  bool bOk = std::fputs("[", pOut) >= 0;
  const char* pszSeparator = "\n  ";
  for (const Diagnostic& d : diagnostics) {
    bOk = bOk &&
          std::fprintf(pOut,
                       "%s{\"file\": \"%s\", \"line\": %d, \"severity\": \"%s\", \"key\": \"%s\", "
                       "\"message\": \"%s\"}",
                       pszSeparator, JsonEscaped(d.file).c_str(), d.nLine,
                       SeverityName(d.severity), JsonEscaped(d.key).c_str(),
                       JsonEscaped(d.message).c_str()) >= 0;
    pszSeparator = ",\n  ";
  }
  return bOk && std::fputs(diagnostics.empty() ? "]\n" : "\n]\n", pOut) >= 0;
}
