#include "commands/creds.hpp"

namespace commands {

Result<CredsAndRegion> creds_and_region(const Words& words) {
  const auto profile = cli::flag_value(words, "--profile");
  auto credentials = openapi::credentials_from_profile(profile);
  if (!credentials) return error_fail(std::move(credentials).error());
  auto region = cli::flag_value(words, "--region");
  if (!region) region = openapi::profile_region(profile);
  if (!region) return usage_fail("no region — pass --region or record one in the aliyun profile");
  return CredsAndRegion{std::move(*credentials), std::move(*region)};
}

}  // namespace commands
