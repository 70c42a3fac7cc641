#include "check/nearest_name.h"

#include <algorithm>
#include <vector>

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int EditDistance(std::string_view a, std::string_view b) {
  // Three rows of the classic table are enough for the swap rule.
  const size_t nB = b.size();
  std::vector<int> previous2(nB + 1);
  std::vector<int> previous(nB + 1);
  std::vector<int> current(nB + 1);
  for (size_t j = 0; j <= nB; ++j) previous[j] = static_cast<int>(j);
  for (size_t i = 1; i <= a.size(); ++i) {
    current[0] = static_cast<int>(i);
    for (size_t j = 1; j <= nB; ++j) {
      const int nCost = Lower(a[i - 1]) == Lower(b[j - 1]) ? 0 : 1;
      current[j] = std::min({previous[j] + 1, current[j - 1] + 1, previous[j - 1] + nCost});
      if (i > 1 && j > 1 && Lower(a[i - 1]) == Lower(b[j - 2]) &&
          Lower(a[i - 2]) == Lower(b[j - 1])) {
        current[j] = std::min(current[j], previous2[j - 2] + 1);
      }
    }
    std::swap(previous2, previous);
    std::swap(previous, current);
  }
  return previous[nB];
}

const char* NearestName(std::string_view word, std::span<const char* const> names) {
  if (word.empty()) return nullptr;
  for (const char* pszName : names) {
    if (word == pszName) return nullptr;
  }
  const int nAllowed = word.size() <= 4 ? 1 : word.size() <= 8 ? 2 : 3;
  const char* pszBest = nullptr;
  int nBest = nAllowed + 1;
  for (const char* pszName : names) {
    // The distance is at least the difference in length: a name that far off
    // cannot be chosen, and skipping it keeps an over-long junk word cheap.
    const std::string_view name(pszName);
    const size_t nLengthGap =
        word.size() > name.size() ? word.size() - name.size() : name.size() - word.size();
    if (nLengthGap > static_cast<size_t>(nAllowed)) continue;
    const int nDistance = EditDistance(word, name);
    // Equal but for case wins outright; otherwise the first of the nearest.
    if (nDistance == 0) return pszName;
    if (nDistance < nBest) {
      nBest = nDistance;
      pszBest = pszName;
    }
  }
  return pszBest;
}
