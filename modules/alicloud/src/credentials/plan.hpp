#pragma once
// The start of every control-plane command, in two steps. The plan chooses
// the profile and the region and runs every check a profile's fields allow
// (reading the aliyun configuration file is its only I/O): a fault it finds
// is reported before any request is sent or any process run, whatever the
// mode would send to resolve its credentials. resolve() then does that.
#include <optional>
#include <string>

#include "core/util/fail.hpp"
#include "credentials/environment.hpp"
#include "credentials/resolved.hpp"
#include "openapi/profiles.hpp"

namespace credentials {

// What the command line and the accounts file asked for, each with the words
// that name where it came from in a fault ("--profile", "the aliyun_profile
// of account \"a\"", "--region", "the region of account \"a\"").
struct Asked {
  std::optional<std::string> profile;
  std::string profile_origin;
  std::optional<std::string> region;
  std::string region_origin;
};

struct Plan {
  // The profile whose credentials sign the requests; empty when the
  // environment's AccessKey does.
  std::string profile;
  // Where the profile's name came from: the Asked origin, PROFILE_VARIABLE,
  // "the configuration file's current" or "the default profile".
  std::string profile_origin;
  // The profile's mode as the aliyun CLI spells it, or "environment".
  std::string mode;
  std::string region;
  // "--region", the Asked origin, "the aliyun profile's region_id" or
  // REGION_VARIABLE.
  std::string region_origin;

  // What resolve() reads: the file's profiles, or the environment's key.
  openapi::ProfileSet profiles;
  std::optional<openapi::Credentials> environment;
};

inline constexpr std::string_view ENVIRONMENT_MODE = "environment";

// The profile: the asked one, else ALIBABA_CLOUD_PROFILE, else the file's
// "current", else "default". With no configuration file, or none of the
// chosen name while none was asked for, ALIBABA_CLOUD_ACCESS_KEY_ID and
// ALIBABA_CLOUD_ACCESS_KEY_SECRET (and ALIBABA_CLOUD_SECURITY_TOKEN) are the
// credentials.
//
// The region: the asked one, else the profile's region_id (when the profile
// was named or is "current"), else ALIBABA_CLOUD_REGION_ID.
//
// Profile faults are errors and come before region faults, which are usage
// errors naming where the region came from.
Result<Plan> plan(const Asked& asked, const Lookup& lookup);

// The same over the configuration file's text already in hand (nothing: no
// file), for tests and fuzzing; `path` names the file in faults.
Result<Plan> plan_over(const Asked& asked, const Lookup& lookup, const std::optional<std::string>& path,
                       const std::optional<std::string>& text);

// The faults a profile's fields show without sending anything: what its mode
// needs and lacks, a host or URI it may not use, a command that cannot be
// split. Each source profile of a chain is checked too.
std::optional<std::string> profile_fault(const openapi::ProfileSet& set, std::string_view name);

// The credentials the plan names: the environment's key, or the profile's,
// resolved with whatever requests or process its mode needs.
Expected<Resolved, std::string> resolve(const Plan& plan);

}  // namespace credentials
