#pragma once
// The built-in trust roots as DER, sorted by the canonical hash of their
// subject names (the hash OpenSSL uses for its certificate directories).
#include <span>
#include <string_view>

namespace https {

struct EmbeddedRoot {
  unsigned long subject_hash;
  std::string_view der;
};

extern const std::span<const EmbeddedRoot> EMBEDDED_ROOTS;

// The roots whose subject hash is `hash` (usually one; cross-signed
// generations of a root share a subject).
std::span<const EmbeddedRoot> roots_with_subject_hash(std::span<const EmbeddedRoot> roots, unsigned long hash);

}  // namespace https
