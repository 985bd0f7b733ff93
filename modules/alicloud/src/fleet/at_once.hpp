#pragma once
// Key lookups of one command, run at once: a password manager behind the
// secrets command may take a second or more per name, and a command that
// needs several keys should wait for the slowest, not for the sum.
#include <cstddef>
#include <optional>
#include <span>
#include <vector>

#include "fleet/keys.hpp"

namespace fleet {

// The most secrets commands running at one time.
inline constexpr std::size_t MAX_SECRETS_CHILDREN = 8;

// The most threads resolving bindings at one time, the caller's included: an
// accounts file of thousands of bindings costs that many threads, not one each.
inline constexpr std::size_t MAX_RESOLVING_THREADS = 16;

// Lookups that several threads may call at once. Each name is looked up at
// most once per kind (a second asker waits for the first one's answer), and
// at most `children` secrets lookups run at a time. The remembered values
// live as long as the returned lookups.
KeyLookups shared_lookups(KeyLookups base, std::size_t children = MAX_SECRETS_CHILDREN);

// Every binding resolved, on up to MAX_RESOLVING_THREADS threads at once (the
// caller's alone when at most one binding names the secrets command); the results
// in the order of `bindings`. A binding still tries its names one after the
// other and stops at the first that gives a key, as resolve_key does.
// `lookups` must be safe to call from several threads (shared_lookups).
std::vector<KeyAnswer> resolve_all(std::span<const KeyBinding* const> bindings, const KeyLookups& lookups);

}  // namespace fleet
