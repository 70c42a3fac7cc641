// Fuzzes the constraint list and the set membership test. Input: one byte
// selects the kind, one byte how many filler texts occupy the list first,
// then a value and a set text separated by a zero byte. The test never
// changes its texts, the list never grows past its room nor by more than one
// a call, a stored text is the added one cut after its last "}", and
// FreeConstraint returns the list to its two built-in texts.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz_support.h"
#include "kvfiletool/constraint_list.h"
#include "kvfiletool/rc_info.h"
#include "record_snapshot.h"
#include "testing/record_reset.h"

namespace {

// The value with a one-element set made of itself, for texts in which that
// element cannot be split: it must be found by every kind that compares.
void CheckSelfMembership(const std::string& value) {
  if (value.find_first_of("{},") != std::string::npos) return;
  const std::string set = "{" + value + "}";
  FUZZ_CHECK(IsValueInSet(0, value.c_str(), set.c_str()) == 1);
  FUZZ_CHECK(IsValueInSet(2, value.c_str(), set.c_str()) == 1);
  if (value.find('~') == std::string::npos) {
    FUZZ_CHECK(IsValueInSet(1, value.c_str(), set.c_str()) == 1);
  }
}

void CheckAdd(const std::string& text) {
  const int nBefore = g_RcInfo.nConstraints;
  AddConstraint(text.c_str(), &g_RcInfo);
  const int nAfter = g_RcInfo.nConstraints;
  FUZZ_CHECK(nAfter == nBefore || nAfter == nBefore + 1);
  FUZZ_CHECK(nAfter <= kConstraintRoom);
  if (nAfter == nBefore) return;

  // Only texts of 1 to 1024 characters with a "}" are taken, cut after it.
  const std::string_view whole(text.c_str());  // the call sees the text up to its zero
  FUZZ_CHECK(!whole.empty() && whole.size() <= 1024);
  const size_t nClose = whole.rfind('}');
  FUZZ_CHECK(nClose != std::string_view::npos);
  const char* pszStored = g_RcInfo.ppszConstraints[nAfter - 1];
  FUZZ_CHECK(pszStored != nullptr && whole.substr(0, nClose + 1) == pszStored);
  for (int i = 0; i < nBefore; ++i) {
    FUZZ_CHECK(std::strcmp(g_RcInfo.ppszConstraints[i], pszStored) != 0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t nSize) {
  if (nSize < 2) return 0;
  kvtest::ResetRcInfo(kvfuzz::kModelName);
  const auto before = kvfuzz::RecordSnapshot::Take();

  const int nKind = static_cast<int>(pData[0] % 5) - 1;  // -1..3: includes kinds that give 0
  // Mostly a few fillers; from 0xf0 on, enough to leave the list at or just
  // below its room (98 fillers fill it).
  const int nFillers = pData[1] < 0xf0 ? pData[1] % 4 : kConstraintRoom - 2 - (pData[1] - 0xf0);
  const std::string_view rest(reinterpret_cast<const char*>(pData + 2), nSize - 2);
  const size_t nSplit = rest.find('\0');
  const std::string value(rest.substr(0, nSplit));
  const std::string set(nSplit == std::string_view::npos ? std::string_view{}
                                                         : rest.substr(nSplit + 1));

  // The texts are compared with the input they were cut from afterwards.
  auto unchanged = [&] {
    return value == rest.substr(0, nSplit) &&
           (nSplit == std::string_view::npos ? set.empty() : set == rest.substr(nSplit + 1));
  };
  const int nResult = IsValueInSet(nKind, value.c_str(), set.c_str());
  FUZZ_CHECK(nResult == 0 || nResult == 1);
  FUZZ_CHECK(unchanged());
  if (nKind < 0 || nKind > 2) FUZZ_CHECK(nResult == 0);
  FUZZ_CHECK(IsValueInSet(nKind, nullptr, set.c_str()) == 0);
  FUZZ_CHECK(IsValueInSet(nKind, value.c_str(), nullptr) == 0);
  CheckSelfMembership(value);

  // Fill part or all of the list first, so the full-list path is reached.
  for (int i = 0; i < nFillers; ++i) {
    char szFiller[32];
    std::snprintf(szFiller, sizeof szFiller, "Filler=%d}", i);
    AddConstraint(szFiller, &g_RcInfo);
  }
  FUZZ_CHECK(g_RcInfo.nConstraints == 2 + nFillers);
  CheckAdd(set);
  CheckAdd(value);
  const int nBeforeRepeat = g_RcInfo.nConstraints;
  AddConstraint(set.c_str(), &g_RcInfo);  // a repeat never adds
  FUZZ_CHECK(g_RcInfo.nConstraints == nBeforeRepeat);
  FUZZ_CHECK(unchanged());

  FreeConstraint(&g_RcInfo);
  FUZZ_CHECK(g_RcInfo.nConstraints == 2);
  FUZZ_CHECK(before.SameFrame());
  FreeConstraint(&g_RcInfo);
  FUZZ_CHECK(g_RcInfo.nConstraints == 2);
  return 0;
}
