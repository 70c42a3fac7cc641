/*
 * Prints the no-argument help listing from the global g_RcInfo table. It shows the two
 * settings-file paths built for the printer name and a usage line with the program name. Then it
 * shows each option with its key and either "numerical value" or every token with its display
 * text, followed by the rc-file option. OfferedItems is not used here, so model availability does
 * not trim the token list.
 */
#include "tool/usage_listing.h"

#include <string>

#include "diag/assert.h"
#include "fixed/fixed_paths.h"
#include "kvfiletool/param_access.h"
#include "kvfiletool/rc_info.h"
#include "tool/command_line.h"

int PrintUsage(const char* pszProgram, FILE* pStream, const char* pszPrinter) {
  KV_ASSERT(pszProgram);
  KV_ASSERT(pStream);
  // The placeholder goes into both paths as well as the name, so the paths show "[printer name]"
  // literally.
  const char* pszName = pszPrinter != nullptr ? pszPrinter : "[printer name]";
  const std::string funcPath = FuncListPath(pszName);
  const std::string rcPath = DefaultRcPath(pszName);

  std::fprintf(pStream, "function list : %s\n", funcPath.c_str());
  std::fprintf(pStream, "resource file : %s\n", rcPath.c_str());
  std::fputs("\n", pStream);
  if (pszPrinter != nullptr) {
    std::fprintf(pStream, "Usage on %s:\n", pszPrinter);
  } else {
    std::fputs("Usage:\n", pStream);
  }
  std::fprintf(pStream, "%s <[option command] [setting]>...\n", pszProgram);

  for (int nRow = 0; nRow < g_RcInfo.nParamCount; ++nRow) {
    const Param& param = g_RcInfo.pParams[nRow];
    // "%-6s" pads the option to six columns so the keys line up.
    std::fprintf(pStream, " %-6s : %s\n", param.pszOption, param.pszName);
    if (!IsListRow(param)) {
      std::fputs("   numerical value\n", pStream);
      continue;
    }
    // Every item is listed, whether or not this model offers it.
    for (int i = 0; i < param.nCount; ++i) {
      std::fprintf(pStream, "   %-9s : %s\n", param.ppszValue[i], param.ppszDisplay[i]);
    }
  }
  // The rc-file option is not a table row and is appended after them.
  std::fprintf(pStream, " %-6s \n", kRcFileOption);
  std::fprintf(pStream, " %-9s\n", "The rc file full path");
  // The result is always 0, and write errors show only through FinishOutput.
  return 0;
}
