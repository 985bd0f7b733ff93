#pragma once
// Credentials and region for a control-plane command: from the aliyun CLI
// profile the flags, the accounts file or the environment choose, or from
// the environment's AccessKey when there is no profile to read.
#include <optional>
#include <string>

#include "cli/parse.hpp"
#include "commands/dry_run.hpp"
#include "core/util/fail.hpp"
#include "openapi/profiles.hpp"

namespace commands {

struct CredsAndRegion {
  // Temporary credentials live only here, for the one command.
  openapi::Credentials credentials;
  std::string region;
  // Set when the credentials come from a role whose ARN names the account:
  // the account id lookup is then not needed.
  std::optional<std::string> account_id;
};

// The profile: --profile, else the --account's aliyun_profile, else
// ALIBABA_CLOUD_PROFILE, else the file's "current", else "default". With no
// configuration file, or none of the chosen name while none was asked for,
// ALIBABA_CLOUD_ACCESS_KEY_ID and ALIBABA_CLOUD_ACCESS_KEY_SECRET (and
// ALIBABA_CLOUD_SECURITY_TOKEN) are the credentials.
//
// The region: --region, else the --account's region, else the profile's
// region_id (when the profile was named or is "current"), else
// ALIBABA_CLOUD_REGION_ID.
//
// Credentials are resolved before the region, so a credential fault is
// reported even when the region is missing too. A region that is not
// lower-case letters, digits and single hyphens is a usage fault naming
// where it came from.
Result<CredsAndRegion> creds_and_region(const cli::Parsed& args);

// The same choice of profile and region, for --dry-run: the files and the
// flags only, the credentials named but not resolved.
Result<DryTarget> dry_target(const cli::Parsed& args);

}  // namespace commands
