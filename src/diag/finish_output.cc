#include "diag/finish_output.h"

bool FinishOutput(FILE* pStream) {
  // Both, in this order: the flush may itself be what fails.
  const bool bFlushed = std::fflush(pStream) == 0;
  return bFlushed && std::ferror(pStream) == 0;
}
