#pragma once
// Credentials and region for a control-plane command: from the aliyun CLI
// profile the flags, the accounts file or the environment choose, or from
// the environment's AccessKey when there is no profile to read.
#include <optional>
#include <string>

#include "cli/parse.hpp"
#include "commands/dry_run.hpp"
#include "core/util/fail.hpp"
#include "credentials/plan.hpp"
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

// The plan of a control-plane command: --profile, else the --account's
// aliyun_profile; --region, else the --account's region; the rest as
// credentials::plan chooses. Reads the accounts file (when --account is
// given) and the aliyun configuration file; sends nothing.
Result<credentials::Plan> control_plan(const cli::Parsed& args);

// The plan's credentials, resolved (this may send requests or run a
// process, as the profile's mode needs).
Result<CredsAndRegion> resolve_plan(const credentials::Plan& plan);

// control_plan, then resolve_plan.
Result<CredsAndRegion> creds_and_region(const cli::Parsed& args);

// The same choice of profile and region, for --dry-run: the files and the
// flags only, the credentials named but not resolved.
Result<DryTarget> dry_target(const cli::Parsed& args);

}  // namespace commands
