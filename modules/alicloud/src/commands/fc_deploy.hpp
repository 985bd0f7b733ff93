#pragma once
// Deploying a zip archive as a custom-runtime web function (`fc create`)
// or over an existing one (`fc update`).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "cli/parse.hpp"
#include "core/util/fail.hpp"
#include "fc/bodies.hpp"

namespace commands {

// Decimal digits with an optional leading "+", at most `max`; anything else
// (empty, a "-", spaces, a unit, overflow) is no number.
std::optional<std::uint64_t> decimal_at_most(std::string_view word, std::uint64_t max);

// The value of a numeric flag: absent when the flag is not given, a usage
// fault naming the flag and the word when it is given with anything but a
// number from 0 to `max`.
Result<std::optional<std::uint64_t>> number_flag(const cli::Parsed& args, const cli::Flag& flag, std::uint64_t max);

// A CreateFunction refused because the function exists (HTTP 409) ends
// with the way forward, "use `fc update NAME`"; any other failure is
// returned as it is.
Fail with_update_hint(Fail fail, std::string_view name);

// An archive refused as too large to send inline ends with the way out,
// "upload the archive to OSS and deploy it with --oss BUCKET/OBJECT"; any
// other failure is returned as it is.
Fail with_oss_hint(Fail fail);

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// All --env K=V, then all --env-from NAME (read through `lookup`, raw
// bytes); a later entry for a key replaces the value in its first place.
Result<fc::EnvMap> environment_map(const cli::Parsed& args, const EnvLookup& lookup);

}  // namespace commands
