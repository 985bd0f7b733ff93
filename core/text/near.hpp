#pragma once
// Which known name a mistyped word was meant to be: the did-you-mean of
// commands, sub-commands, flags, hosts and regions.
#include <cstddef>
#include <optional>
#include <string_view>
#include <vector>

namespace text {

// Edit distance with adjacent transpositions counted as one edit, so that
// "--evn" is one slip away from "--env".
std::size_t slip_distance(std::string_view a, std::string_view b);

// The name closest to `typed` when it is a likely slip: at most two edits
// away, and fewer edits than `typed` has characters ("x" is no slip of
// "fc"). Of names equally close, the first.
std::optional<std::string_view> near_word(std::string_view typed, const std::vector<std::string_view>& names);

// The name closest to `typed` however far it is, the first of names equally
// close; nothing only when there are no names.
std::optional<std::string_view> closest_word(std::string_view typed, const std::vector<std::string_view>& names);

}  // namespace text
