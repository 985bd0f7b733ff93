/*
 * Picks the name a typed word is closest to, counting insertions, deletions, substitutions and
 * swaps of two adjacent characters as one edit each. It offers the name as a suggestion only when
 * it is close enough.
 */
#include "core/text/near.hpp"

#include <algorithm>

namespace text {

std::size_t slip_distance(std::string_view a, std::string_view b) {
  // d[i][j] is the distance between the first i characters of a and the first j of b, so memory
  // grows as (|a|+1)(|b|+1).
  std::vector<std::vector<std::size_t>> d(a.size() + 1, std::vector<std::size_t>(b.size() + 1));
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      std::size_t cost = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
      // A swap of adjacent characters costs one, so "ab" against "ba" is 1 instead of 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::optional<std::string_view> closest_word(std::string_view typed, const std::vector<std::string_view>& names) {
  std::optional<std::string_view> best;
  std::size_t best_distance = 0;
  for (const auto name : names) {
    const std::size_t d = slip_distance(typed, name);
    // Strict < keeps the earliest name on a tie; an empty list gives nullopt.
    if (!best || d < best_distance) {
      best = name;
      best_distance = d;
    }
  }
  return best;
}

std::optional<std::string_view> near_word(std::string_view typed, const std::vector<std::string_view>& names) {
  const auto best = closest_word(typed, names);
  if (!best) return std::nullopt;
  const std::size_t d = slip_distance(typed, *best);
  // Too far when above 2 or not below the typed length. Typed "ab" against "xy" gives 2, not below
  // 2, so nothing is suggested.
  if (d > 2 || d >= typed.size()) return std::nullopt;
  return best;
}

}  // namespace text
