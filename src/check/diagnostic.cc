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
  std::fputs("[", pOut);
  const char* pszSeparator = "\n  ";
  for (const Diagnostic& d : diagnostics) {
    std::fprintf(pOut,
                 "%s{\"file\": \"%s\", \"line\": %d, \"severity\": \"%s\", \"key\": \"%s\", "
                 "\"message\": \"%s\"}",
                 pszSeparator, JsonEscaped(d.file).c_str(), d.nLine, SeverityName(d.severity),
                 JsonEscaped(d.key).c_str(), JsonEscaped(d.message).c_str());
    pszSeparator = ",\n  ";
  }
  std::fputs(diagnostics.empty() ? "]\n" : "\n]\n", pOut);
}
