// "Did you mean ...?": the name of a list that a misspelt word most likely meant.
#pragma once

#include <span>
#include <string_view>

// Edit distance between `a` and `b`, ignoring ASCII case: insertions,
// deletions, substitutions and swaps of two neighbours count one each.
int EditDistance(std::string_view a, std::string_view b);

// The first name that equals `word` but for case; otherwise the first name
// nearest to it, when close enough to be a plausible slip (one edit for a
// word of up to 4 characters, two up to 8, three beyond). Null for none,
// also for an empty word or one that is in the list as written.
const char* NearestName(std::string_view word, std::span<const char* const> names);
