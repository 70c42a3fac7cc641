#include "packaging/man_options.h"

#include <algorithm>
#include <cstring>

#include "kvfiletool/param_access.h"

std::string RoffEscape(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 8);
  if (!text.empty() && (text.front() == '.' || text.front() == '\'')) out += "\\&";
  for (char c : text) {
    switch (c) {
      case '\\':
        out += "\\e";
        break;
      case '-':
        out += "\\-";
        break;
      default:
        out += c;
    }
  }
  return out;
}

namespace {

void WriteListRow(std::FILE* pFile, const RcInfo& rcInfo, int nRow) {
  const Param& param = rcInfo.pParams[nRow];
  std::fprintf(pFile, "Sets \\fB%s\\fR.\n", RoffEscape(param.pszName).c_str());
  if (GetParamType(nRow, &rcInfo) == PARAM_TYPE_LIST) {
    std::fputs(
        "The model's function list decides which of these tokens it accepts;\n"
        "any other is refused with status 11.\n",
        pFile);
  } else {
    std::fputs(
        "Every one of these tokens is always accepted;\n"
        "the function list has no say over this setting.\n",
        pFile);
  }
  // Wide enough for the longest token, so that each display name sits in one
  // column beside its token.
  size_t nWidth = 0;
  for (int i = 0; i < param.nCount; ++i) {
    nWidth = std::max(nWidth, std::strlen(param.ppszValue[i]));
  }
  std::fprintf(pFile, ".RS\n.PD 0\n");
  for (int i = 0; i < param.nCount; ++i) {
    if (i == 0) {
      std::fprintf(pFile, ".TP %zun\n", nWidth + 2);
    } else {
      std::fputs(".TP\n", pFile);
    }
    std::fprintf(pFile, ".B %s\n%s\n", RoffEscape(param.ppszValue[i]).c_str(),
                 RoffEscape(param.ppszDisplay[i]).c_str());
  }
  std::fputs(".PD\n.RE\n", pFile);
}

void WriteNumericRow(std::FILE* pFile, const Param& param) {
  std::fprintf(pFile,
               "Sets \\fB%s\\fR to a whole number, read as above, which must lie in\n"
               "the range that the model's function list declares (bounds included);\n"
               "when it declares none, only 0 is accepted.\n"
               "Any other number is refused with status 12.\n",
               RoffEscape(param.pszName).c_str());
}

// How every number is read, said once before the rows that take one: a
// value that is not a clean number is still taken, as whatever its leading
// digits give.
void WriteNumberReading(std::FILE* pFile) {
  std::fputs(
      ".PP\n"
      "A number, on the command line as in the rc file, is read as a base\\-10\n"
      "integer: optional leading blanks and a sign, then the digits up to the\n"
      "first other character; the rest is ignored, and a value without such\n"
      "digits is 0.\n"
      "A number beyond the 32\\-bit range counts as the nearest 32\\-bit limit,\n"
      "and the range is checked before the number is cut to the 16 bits\n"
      "the rc file holds.\n"
      "So \\fB10abc\\fR reads as 10, \\fB010\\fR as 10, \\fB1.5\\fR as 1,\n"
      "\\fB0x10\\fR as 0 and \\fBabc\\fR as 0 (accepted where 0 is),\n"
      "and \\fB65536\\fR is refused, not taken as 0.\n",
      pFile);
}

}  // namespace

bool WriteManOptions(std::FILE* pFile, const RcInfo& rcInfo) {
  std::fputs(".\\\" Generated from the parameter table by kv_doc_gen; do not edit.\n", pFile);
  WriteNumberReading(pFile);
  for (int nRow = 0; nRow < rcInfo.nParamCount; ++nRow) {
    const Param& param = rcInfo.pParams[nRow];
    const bool bNumeric = !IsListRow(param);
    std::fprintf(pFile, ".TP\n.BI %s \" %s\"\n", RoffEscape(param.pszOption).c_str(),
                 bNumeric ? "number" : "token");
    if (bNumeric) {
      WriteNumericRow(pFile, param);
    } else {
      WriteListRow(pFile, rcInfo, nRow);
    }
  }
  return std::ferror(pFile) == 0;
}
