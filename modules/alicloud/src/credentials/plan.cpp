#include "credentials/plan.hpp"

#include <cerrno>
#include <cstring>

#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"
#include "credentials/chain.hpp"
#include "credentials/credentials_uri.hpp"
#include "credentials/ecs_metadata.hpp"
#include "credentials/external.hpp"
#include "credentials/resolve.hpp"
#include "credentials/sts.hpp"
#include "openapi/endpoints.hpp"

namespace credentials {

namespace {

std::string who(const openapi::ProfileFields& profile) {
  return "profile " + text::quoted(profile.name) + " (" + profile.mode + ")";
}

std::string names_of(const openapi::ProfileSet& set) {
  const auto names = set.names();
  if (names.empty()) return "the file has none";
  std::string out = "the file has ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i != 0) out += ", ";
    out += text::quoted(names[i]);
  }
  return out;
}

// The faults each mode's resolver would meet before its first request, in
// the order it meets them, with its words.
std::optional<std::string> single_fault(const openapi::ProfileFields& profile) {
  const std::string& mode = profile.mode;
  auto fault_of = [](auto expected) -> std::optional<std::string> {
    if (expected) return std::nullopt;
    return std::move(expected).error();
  };
  if (mode == "AK" || mode == "StsToken") {
    auto key = profile_access_key(profile, mode == "StsToken" ? StsToken::Used : StsToken::Ignored);
    if (!key) return std::move(key).error();
    if (mode == "StsToken" && !key->security_token)
      return "profile " + text::quoted(profile.name) + " has no sts_token";
    return std::nullopt;
  }
  if (mode == "RamRoleArn") {
    if (auto fault = fault_of(profile_access_key(profile, StsToken::Used))) return fault;
    if (profile.ram_role_arn.empty()) return who(profile) + " has no ram_role_arn";
    return fault_of(sts_host_of(profile));
  }
  if (mode == "EcsRamRole") {
    if (auto fault = fault_of(metadata_base())) return fault;
    if (!profile.ram_role_name.empty() && !is_role_name(profile.ram_role_name)) {
      return who(profile) + ": " + text::quoted(profile.ram_role_name) + " is not a RAM role name";
    }
    return std::nullopt;
  }
  if (mode == "OIDC") {
    for (const auto& [name, value] :
         {std::pair<const char*, const std::string*>{"oidc_provider_arn", &profile.oidc_provider_arn},
          {"oidc_token_file", &profile.oidc_token_file},
          {"ram_role_arn", &profile.ram_role_arn}}) {
      if (value->empty()) return who(profile) + " has no " + name;
    }
    return fault_of(sts_host_of(profile));
  }
  if (mode == "External") {
    if (profile.process_command.empty()) return who(profile) + " has no process_command";
    auto argv = split_command(profile.process_command);
    if (!argv) return who(profile) + ": " + argv.error();
    return std::nullopt;
  }
  if (mode == "CredentialsURI") {
    if (profile.credentials_uri.empty()) return who(profile) + " has no credentials_uri";
    if (!is_credentials_uri(profile.credentials_uri)) {
      return who(profile) +
             ": credentials_uri must be https, or plain http to this machine (127.0.0.1, localhost, [::1])";
    }
    return std::nullopt;
  }
  // Read from the file alone: their faults come with the reading.
  if (mode == "OAuth" || mode == "CloudSSO") return std::nullopt;
  return "profile " + text::quoted(profile.name) + " is mode " + text::quoted(mode) + " \xE2\x80\x94 this tool reads " +
         std::string(KNOWN_MODES) + " profiles";
}

}  // namespace

std::optional<std::string> profile_fault(const openapi::ProfileSet& set, std::string_view name) {
  auto chain = chain_of(set, name);
  if (!chain) return std::move(chain).error();
  // The order resolve meets them in: the profile that stands on its own,
  // then each role taken with the credentials of the one before.
  if (auto fault = single_fault(*chain->back())) return fault;
  for (auto it = chain->rbegin() + 1; it != chain->rend(); ++it) {
    const openapi::ProfileFields& profile = **it;
    if (profile.ram_role_arn.empty()) return who(profile) + " has no ram_role_arn";
    auto host = sts_host_of(profile);
    if (!host) return std::move(host).error();
  }
  return std::nullopt;
}

Result<Plan> plan_over(const Asked& asked, const Lookup& lookup, const std::optional<std::string>& path,
                       const std::optional<std::string>& file_text) {
  Plan plan;
  std::optional<std::string> profile_name = asked.profile;
  plan.profile_origin = asked.profile_origin;
  if (!profile_name) {
    profile_name = lookup(PROFILE_VARIABLE);
    plan.profile_origin = PROFILE_VARIABLE;
  }
  // Only when no profile was asked for may the environment stand in for a
  // missing configuration: a named profile that cannot be read is an error.
  const auto environment = profile_name ? std::nullopt : environment_credentials(lookup);
  std::optional<std::string> profile_region;
  const auto use_environment = [&] {
    plan.profile.clear();
    plan.profile_origin.clear();
    plan.mode = std::string(ENVIRONMENT_MODE);
    plan.environment = environment;
  };

  if (!path) {
    if (!environment) return error_fail("no $HOME to find ~/.aliyun");
    use_environment();
  } else if (!file_text) {
    if (!environment) {
      std::string fault = "reading " + util::utf8::lossy(*path) + ": " + std::strerror(ENOENT) + " (os error " +
                          std::to_string(ENOENT) + ") \xE2\x80\x94 ";
      // Credentials in the environment do not stand in for a profile that
      // was asked for by name: say so rather than advise setting them.
      if (profile_name && environment_credentials(lookup)) {
        fault += plan.profile_origin + " asks for the aliyun profile " + text::quoted(*profile_name) +
                 ", which needs this file; the credentials in " + ACCESS_KEY_ID_VARIABLE + " and " +
                 ACCESS_KEY_SECRET_VARIABLE + " are used only when no profile is asked for";
      } else {
        fault += std::string("run \"aliyun configure\", or set ") + ACCESS_KEY_ID_VARIABLE + " and " +
                 ACCESS_KEY_SECRET_VARIABLE;
      }
      return error_fail(std::move(fault));
    }
    use_environment();
  } else {
    auto set = openapi::profile_set_in(*path, *file_text);
    if (!set) return error_fail(std::move(set).error());
    const bool named = profile_name.has_value();
    if (!named) plan.profile_origin = set->current ? "the configuration file's current" : "the default profile";
    const std::string name = named ? *profile_name : set->current.value_or("default");
    const openapi::ProfileFields* profile = set->find(name);
    if (!profile) {
      if (!environment)
        return error_fail("no aliyun profile " + text::quoted(name) + " \xE2\x80\x94 " + names_of(*set));
      use_environment();
    } else {
      if (auto fault = profile_fault(*set, name)) return error_fail(std::move(*fault));
      plan.profile = name;
      plan.mode = profile->mode;
      // The "default" fallback gives credentials but not a region.
      if ((named || set->current) && !profile->region_id.empty()) profile_region = profile->region_id;
      plan.profiles = std::move(*set);
    }
  }

  std::optional<std::string> region = asked.region;
  plan.region_origin = asked.region_origin;
  if (!region && profile_region) {
    region = profile_region;
    plan.region_origin = "the aliyun profile's region_id";
  }
  if (!region) {
    region = lookup(REGION_VARIABLE);
    plan.region_origin = REGION_VARIABLE;
  }
  if (!region) {
    // Credentials from the environment have no profile to record a region in.
    if (plan.environment) {
      return usage_fail(std::string("no region \xE2\x80\x94 pass --region or set ") + REGION_VARIABLE);
    }
    return usage_fail("no region \xE2\x80\x94 pass --region or record one in the aliyun profile");
  }
  // The region becomes part of a host name: checked before any request (the
  // credentials' own included) can carry a signature anywhere.
  if (!openapi::is_region(*region)) {
    return usage_fail(
        plan.region_origin + " " + text::quoted(*region) +
        " is not a region \xE2\x80\x94 lower-case letters, digits and single hyphens, such as ap-southeast-1");
  }
  plan.region = std::move(*region);
  return plan;
}

Result<Plan> plan(const Asked& asked, const Lookup& lookup) {
  auto path = openapi::aliyun_config_path();
  if (!path) return plan_over(asked, lookup, std::nullopt, std::nullopt);
  auto text = util::fs::read_text_file_if_exists(*path, util::fs::ALIYUN_CONFIG_CAP);
  if (!text) return error_fail("reading " + util::utf8::lossy(*path) + ": " + text.error());
  return plan_over(asked, lookup, *path, *text);
}

Expected<Resolved, std::string> resolve(const Plan& plan) {
  if (plan.environment) return Resolved{*plan.environment, std::nullopt, std::nullopt};
  return resolve_profile(plan.profiles, plan.profile);
}

}  // namespace credentials
