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
