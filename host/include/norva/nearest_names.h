// Suggestions for a name that was not found: the known names a few typing slips away.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace norva {

// The edit distance of two names (insertions, deletions, substitutions and swaps of
// neighbouring characters), ignoring ASCII case; past `limit`, only that it is larger
// (limit + 1). Only the cells within `limit` of the diagonal are worked out, so a long
// name costs its length times the limit, not its length squared.
size_t editDistance(const std::string& a, const std::string& b, size_t limit = SIZE_MAX);

// " (did you mean \"values\"?)" naming the closest of `known` to `wanted`, up to three
// tied ones, when any is close enough to be a slip; else "".
std::string nearestNamesHint(const std::string& wanted, const std::vector<std::string>& known);

}  // namespace norva
