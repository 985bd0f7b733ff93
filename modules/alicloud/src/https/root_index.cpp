#include "https/root_index.hpp"

#include <algorithm>

namespace https {

std::span<const EmbeddedRoot> roots_with_subject_hash(std::span<const EmbeddedRoot> roots, unsigned long hash) {
  auto [first, last] =
      std::equal_range(roots.begin(), roots.end(), EmbeddedRoot{hash, {}},
                       [](const EmbeddedRoot& a, const EmbeddedRoot& b) { return a.subject_hash < b.subject_hash; });
  return {first, last};
}

}  // namespace https
