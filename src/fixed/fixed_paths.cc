/*
 * Builds a model's file paths and the marker path from folders compiled in through
 * kv_fixed_paths.h, and hands out the compiled-in prefix and program path unchanged.
 */
#include "fixed/fixed_paths.h"

#include "kv_fixed_paths.h"

namespace {

// For printer "p" and suffix "rc" this gives <printers>/p/inf/kvprc; the name appears twice.
std::string ModelFilePath(std::string_view printer, std::string_view suffix) {
  std::string path(kPrintersDir);
  path.append("/").append(printer).append("/inf/kv").append(printer).append(suffix);
  return path;
}

}  // namespace

std::string FuncListPath(std::string_view printer) { return ModelFilePath(printer, "func"); }

std::string DefaultRcPath(std::string_view printer) { return ModelFilePath(printer, "rc"); }

// For model "m" this gives <marker-folder>/lprng_m_rcname.
std::string MarkerPath(std::string_view model) {
  std::string path(kMarkerDir);
  path.append("/lprng_").append(model).append("_rcname");
  return path;
}

std::string_view ToolPrefix() { return kToolPrefix; }

std::string_view ProgramFromCommandFolder() { return kProgramFromCommandFolder; }
