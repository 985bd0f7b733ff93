#pragma once
// The environment a deployment gives its function, from --env and --env-from.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/util/fail.hpp"
#include "fc/bodies.hpp"

namespace fc {

using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// All `assignments` (K=V), then all `copied` names (read through `lookup`,
// raw bytes); a later entry for a key replaces the value in its first
// place. A copied value is kept secret from every output.
Result<EnvMap> environment_map(const std::vector<std::string>& assignments, const std::vector<std::string>& copied,
                               const EnvLookup& lookup);

}  // namespace fc
