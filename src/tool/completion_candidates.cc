/*
 * Turns the model's parameter table into bash completion words, one per line. ReadModelQuietly
 * fills an RcInfo from the model's function list and rc file. PrintLineCompletion writes a line's
 * candidates. For an option's value it hands over to PrintCompletions when that read succeeded, or
 * otherwise falls back to every token of the row.
 */
#include "tool/completion_candidates.h"

#include <algorithm>
#include <array>

#include "diag/assert.h"
#include "kvfiletool/func_file.h"
#include "kvfiletool/param_access.h"
#include "kvfiletool/rc_file.h"
#include "kvfiletool/settings_open.h"

void PrintCompletions(FILE* pStream, const RcInfo* pRcInfo, const char* pszOption) {
  KV_ASSERT(pStream);
  KV_ASSERT(pRcInfo);
  KV_ASSERT(pszOption);
  const int nRow = FindParamByOption(pszOption);
  // A negative row means the option names no row, and rows at or past nParamCount are skipped as
  // well, so nothing is written.
  if (nRow >= 0 && nRow < pRcInfo->nParamCount) {
    const Param& param = pRcInfo->pParams[nRow];
    if (IsListRow(param)) {
      for (const int nItem : OfferedItems(param)) {
        std::fprintf(pStream, "%s\n", param.ppszValue[nItem]);
      }
    } else {
      // Words the shell can insert, rather than a range it cannot.
      std::array<int, 3> values{param.nMin, param.nValue, param.nMax};
      // Sorting and skipping equal neighbours writes each bound once, in ascending order: nMin 0,
      // nValue 0 and nMax 10 give 0, then 10.
      std::sort(values.begin(), values.end());
      for (size_t i = 0; i < values.size(); ++i) {
        if (i > 0 && values[i] == values[i - 1]) continue;
        std::fprintf(pStream, "%d\n", values[i]);
      }
    }
  }
}

bool ReadModelQuietly(const char* pszFuncPath, const char* pszRcPath, RcInfo* pRcInfo) {
  KV_ASSERT(pszFuncPath);
  KV_ASSERT(pszRcPath);
  KV_ASSERT(pRcInfo);
  const UniqueFile pFunc = OpenRegularFileForReading(pszFuncPath);
  // The rc file is opened only once the function list has been read to its end; a shorter read
  // returns false without touching it.
  if (!pFunc || LoadFuncStream(pFunc.get(), pRcInfo, nullptr).end != ReadEnd::kEndOfFile) {
    return false;
  }
  const UniqueFile pRc = OpenRegularFileForReading(pszRcPath);
  return pRc && ReadRcStream(pRc.get(), pRcInfo, nullptr).end == ReadEnd::kEndOfFile;
}

void PrintLineCompletion(FILE* pStream, const Completion& completion, const RcInfo* pRcInfo,
                         bool bModelRead) {
  KV_ASSERT(pStream);
  KV_ASSERT(pRcInfo);
  for (const std::string_view word : completion.words) {
    std::fprintf(pStream, "%.*s\n", static_cast<int>(word.size()), word.data());
  }
  if (completion.bOptions) {
    for (int nRow = 0; nRow < pRcInfo->nParamCount; ++nRow) {
      std::fprintf(pStream, "%s\n", pRcInfo->pParams[nRow].pszOption);
    }
  }
  if (completion.bFiles) {
    std::fprintf(pStream, "%.*s\n", static_cast<int>(kFilesWanted.size()), kFilesWanted.data());
  }
  if (completion.pszValueOf == nullptr) return;
  if (bModelRead) {
    PrintCompletions(pStream, pRcInfo, completion.pszValueOf);
    return;
  }
  // Without the model's files: every token of the table, as the model
  // might offer any of them; a number's range is unknown.
  const int nRow = FindParamByOption(completion.pszValueOf);
  if (nRow < 0 || nRow >= pRcInfo->nParamCount) return;
  const Param& param = pRcInfo->pParams[nRow];
  // Because IsListRow is part of the loop condition, a numeric row writes nothing here.
  for (int i = 0; IsListRow(param) && i < param.nCount; ++i) {
    std::fprintf(pStream, "%s\n", param.ppszValue[i]);
  }
}
