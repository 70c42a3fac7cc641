#include "kvfiletool/constraint_list.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "diag/assert.h"
#include "diag/trace.h"
#include "kvfiletool/decimal_text.h"

namespace {

constexpr size_t kMaxConstraintLength = 1024;
constexpr int16_t kBuiltinCount = 2;

enum : int { kKindItem = 0, kKindNumber = 1, kKindItemAlt = 2 };

bool ElementMatchesNumber(std::string_view element, int16_t nValue) {
  // A number ends at its first non-digit, so in an element that runs on past
  // the "}" the first number is still read only up to the "}"; a "~" in the
  // run-on part still supplies the upper bound.
  const size_t nTilde = element.find('~');
  const int16_t nFirst = NarrowTo16(ParseInt32(element.substr(0, nTilde)));
  if (nTilde == std::string_view::npos || nTilde + 1 == element.size()) return nValue == nFirst;
  const int16_t nSecond = NarrowTo16(ParseInt32(element.substr(nTilde + 1)));
  return std::min(nFirst, nSecond) <= nValue && nValue <= std::max(nFirst, nSecond);
}

}  // namespace

void AddConstraint(const char* pszText, RcInfo* pRcInfo) {
  KV_ASSERT(pRcInfo);
  KV_ASSERT(pRcInfo->nConstraints >= 0 && pRcInfo->nConstraints <= kConstraintRoom);

  // Look no further than one past the limit: the length only has to be known
  // exactly when it is acceptable.
  const size_t nLength = pszText ? strnlen(pszText, kMaxConstraintLength + 1) : 0;
  if (nLength < 1 || nLength > kMaxConstraintLength) {
    const size_t nShown = nLength > kMaxConstraintLength ? std::strlen(pszText) : nLength;
    DebugPrint("Invalid length of constraint string(%d).\n",
               static_cast<int>(std::min<size_t>(nShown, 0x7fffffff)));
    return;
  }

  const std::string_view whole(pszText, nLength);
  const size_t nLastClose = whole.rfind('}');
  if (nLastClose == std::string_view::npos) return;
  const std::string_view cut = whole.substr(0, nLastClose + 1);

  // Compare before copying, so a duplicate costs no allocation.
  for (int i = 0; i < pRcInfo->nConstraints; ++i) {
    const char* pszStored = pRcInfo->ppszConstraints[i];
    if (pszStored && std::string_view(pszStored) == cut) {
      DebugPrint("The constraint is already Added: %.*s\n", static_cast<int>(cut.size()),
                 cut.data());
      return;
    }
  }

  // The array has a fixed room; refuse rather than write past its end.
  if (pRcInfo->nConstraints >= kConstraintRoom) {
    DebugPrint("AddConstraint: constraint list is full (%d).\n", pRcInfo->nConstraints);
    return;
  }

  std::unique_ptr<char[]> pCopy;
  try {
    pCopy = std::make_unique_for_overwrite<char[]>(cut.size() + 1);
  } catch (const std::bad_alloc&) {
    DebugPrint("Insufficient Memory.\n");
    return;
  }
  std::memcpy(pCopy.get(), cut.data(), cut.size());
  pCopy[cut.size()] = '\0';

  // From here the record's slot is the copy's only owner.
  pRcInfo->ppszConstraints[pRcInfo->nConstraints++] = pCopy.release();
}

void FreeConstraint(RcInfo* pRcInfo) {
  KV_ASSERT(pRcInfo);
  KV_ASSERT(pRcInfo->nConstraints <= kConstraintRoom);
  while (pRcInfo->nConstraints > pRcInfo->nFixedConstraints) {
    const int nSlot = --pRcInfo->nConstraints;
    // Taken back from the slot that owned it, and released here.
    const std::unique_ptr<const char[]> pText(pRcInfo->ppszConstraints[nSlot]);
    pRcInfo->ppszConstraints[nSlot] = nullptr;
  }
}

void ResetConstraintList(RcInfo* pRcInfo) {
  KV_ASSERT(pRcInfo);
  // Every slot past the built-in ones holds an added text, whatever the
  // record says is fixed now.
  pRcInfo->nFixedConstraints = kBuiltinCount;
  FreeConstraint(pRcInfo);
  pRcInfo->ppszConstraints[0] = kBuiltinConstraints[0];
  pRcInfo->ppszConstraints[1] = kBuiltinConstraints[1];
  pRcInfo->nConstraints = kBuiltinCount;
}

int IsValueInSet(int nKind, const char* pszValue, const char* pszSetText) {
  if (nKind != kKindItem && nKind != kKindNumber && nKind != kKindItemAlt) return 0;
  if (!pszValue || !pszSetText) return 0;

  const char* pOpen = std::strchr(pszSetText, '{');
  const char* pClose = std::strchr(pszSetText, '}');
  if (!pOpen || !pClose || pClose < pOpen) return 0;

  const std::string_view value(pszValue);
  const int16_t nValue = NarrowTo16(ParseInt32(value));

  // Each element runs to the next "," wherever it stands, or to the "}" when
  // none follows. So when a "," stands after the "}", the last element runs
  // on up to it; that element is the last one examined. strchr stops at the
  // terminating zero, so nothing is read past the text.
  const char* pStart = pOpen + 1;
  for (;;) {
    const char* pComma = std::strchr(pStart, ',');
    const char* pEnd = pComma ? pComma : pClose;
    const std::string_view element(pStart, static_cast<size_t>(pEnd - pStart));
    const bool bMatch =
        nKind == kKindNumber ? ElementMatchesNumber(element, nValue) : element == value;
    if (bMatch) return 1;
    if (pEnd >= pClose) return 0;
    pStart = pEnd + 1;
  }
}
