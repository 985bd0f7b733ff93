#include "commands/creds.hpp"

#include <cerrno>
#include <cstring>

#include "credentials/environment.hpp"
#include "credentials/resolve.hpp"
#include "credentials/resolved.hpp"
#include "fleet/accounts.hpp"
#include "logging/log.hpp"
#include "openapi/endpoints.hpp"
#include "text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"

namespace commands {

namespace {

// Where the credentials came from, and the region of the profile when it
// gives one.
struct Chosen {
  credentials::Resolved resolved;
  std::optional<std::string> profile_region;
  // For the record of what the command acts on.
  std::string profile = "(none)";
  std::string mode = "environment";
};

Chosen from_environment(openapi::Credentials key) { return Chosen{{std::move(key), std::nullopt, std::nullopt}, {}}; }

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

// `asked`: the profile the flags, the accounts file or the environment
// named; unset when the file's own choice stands.
Result<Chosen> choose_credentials(const std::optional<std::string>& asked) {
  // Only when no profile was asked for may the environment stand in for a
  // missing configuration: a named profile that cannot be read is an error.
  const auto environment = asked ? std::nullopt : credentials::environment_credentials(credentials::env_lookup);
  auto path = openapi::aliyun_config_path();
  if (!path) {
    if (environment) return from_environment(*environment);
    return error_fail("no $HOME to find ~/.aliyun");
  }
  auto text = util::fs::read_text_file_if_exists(*path, util::fs::ALIYUN_CONFIG_CAP);
  if (!text) return error_fail("reading " + util::utf8::lossy(*path) + ": " + text.error());
  if (!*text) {
    if (environment) return from_environment(*environment);
    return error_fail("reading " + util::utf8::lossy(*path) + ": " + std::strerror(ENOENT) + " (os error " +
                      std::to_string(ENOENT) + ") \xE2\x80\x94 run \"aliyun configure\", or set " +
                      credentials::ACCESS_KEY_ID_VARIABLE + " and " + credentials::ACCESS_KEY_SECRET_VARIABLE);
  }
  auto set = openapi::profile_set_in(*path, **text);
  if (!set) return error_fail(std::move(set).error());

  const std::string name = asked ? *asked : set->current.value_or("default");
  const openapi::ProfileFields* profile = set->find(name);
  if (!profile) {
    if (environment) return from_environment(*environment);
    return error_fail("no aliyun profile " + text::quoted(name) + " \xE2\x80\x94 " + names_of(*set));
  }
  auto resolved = credentials::resolve_profile(*set, name);
  if (!resolved) return error_fail(std::move(resolved).error());
  Chosen chosen{std::move(*resolved), std::nullopt, name, profile->mode};
  // The "default" fallback gives credentials but not a region.
  if ((asked || set->current) && !profile->region_id.empty()) chosen.profile_region = profile->region_id;
  return chosen;
}

Result<std::optional<fleet::Account>> account_of(const std::optional<std::string>& name) {
  if (!name) return std::optional<fleet::Account>();
  TRY_ASSIGN(auto config, fleet::load_config());
  for (auto& account : config.accounts) {
    if (account.name == *name) return std::optional<fleet::Account>(std::move(account));
  }
  return usage_fail("no account " + text::quoted(*name) + " \xE2\x80\x94 see `velmo alicloud accounts`");
}

// The region as creds_and_region chooses it, with where it came from.
Result<std::string> choose_region(const cli::Parsed& args, const std::optional<fleet::Account>& account,
                                  const std::optional<std::string>& profile_region) {
  std::optional<std::string> region = args.value("--region");
  std::string origin = "--region ";
  if (!region && account && account->region) {
    region = account->region;
    origin = "the region of account " + text::quoted(account->name) + " ";
  }
  if (!region && profile_region) {
    region = profile_region;
    origin = "the aliyun profile's region_id ";
  }
  if (!region) {
    region = credentials::env_lookup(credentials::REGION_VARIABLE);
    origin = std::string(credentials::REGION_VARIABLE) + " ";
  }
  if (!region) return usage_fail("no region \xE2\x80\x94 pass --region or record one in the aliyun profile");
  if (!openapi::is_region(*region)) {
    return usage_fail(origin + text::quoted(*region) +
                      " is not a region \xE2\x80\x94 lower-case letters, digits and single hyphens, such as ap-southeast-1");
  }
  return std::move(*region);
}

}  // namespace

Result<DryTarget> dry_target(const cli::Parsed& args) {
  TRY_ASSIGN(auto account, account_of(args.value("--account")));
  std::optional<std::string> asked = args.value("--profile");
  if (!asked && account && account->aliyun_profile) asked = account->aliyun_profile;
  if (!asked) asked = credentials::env_lookup(credentials::PROFILE_VARIABLE);

  DryTarget target{"(none)", "environment", "", std::nullopt, false};
  std::optional<std::string> profile_region;
  const auto environment = asked ? std::nullopt : credentials::environment_credentials(credentials::env_lookup);
  auto path = openapi::aliyun_config_path();
  std::optional<std::string> file_text;
  if (path) {
    auto read = util::fs::read_text_file_if_exists(*path, util::fs::ALIYUN_CONFIG_CAP);
    if (!read) return error_fail("reading " + util::utf8::lossy(*path) + ": " + read.error());
    file_text = std::move(*read);
  }
  if (!path || !file_text) {
    if (!environment) return error_fail(path ? "reading " + util::utf8::lossy(*path) + ": " + std::strerror(ENOENT)
                                             : std::string("no $HOME to find ~/.aliyun"));
    target.security_token = environment->security_token.has_value();
  } else {
    auto set = openapi::profile_set_in(*path, *file_text);
    if (!set) return error_fail(std::move(set).error());
    const std::string name = asked ? *asked : set->current.value_or("default");
    const openapi::ProfileFields* profile = set->find(name);
    if (!profile && !environment) {
      return error_fail("no aliyun profile " + text::quoted(name) + " \xE2\x80\x94 " + names_of(*set));
    }
    if (profile) {
      target.profile = name;
      target.mode = profile->mode;
      // Every mode but a plain AccessKey signs with temporary credentials.
      target.security_token = profile->mode != "AK";
      if (!profile->ram_role_arn.empty()) target.account_id = credentials::role_account_id(profile->ram_role_arn);
      if ((asked || set->current) && !profile->region_id.empty()) profile_region = profile->region_id;
    } else {
      target.security_token = environment->security_token.has_value();
    }
  }
  TRY_ASSIGN(target.region, choose_region(args, account, profile_region));
  return target;
}

Result<CredsAndRegion> creds_and_region(const cli::Parsed& args) {
  TRY_ASSIGN(auto account, account_of(args.value("--account")));

  std::optional<std::string> asked = args.value("--profile");
  if (!asked && account && account->aliyun_profile) asked = account->aliyun_profile;
  if (!asked) asked = credentials::env_lookup(credentials::PROFILE_VARIABLE);
  TRY_ASSIGN(auto chosen, choose_credentials(asked));

  // The region becomes part of a host name: checked here, before any request
  // (the account id lookup included) can carry the signature anywhere.
  TRY_ASSIGN(std::string region, choose_region(args, account, chosen.profile_region));
  logging::log(logging::Level::Info, "creds",
               "profile " + text::terminal_safe(chosen.profile) + " (" + text::terminal_safe(chosen.mode) +
                   "), region " + region + ", account " + (account ? text::terminal_safe(account->name) : "-"));
  return CredsAndRegion{std::move(chosen.resolved.credentials), std::move(region),
                        std::move(chosen.resolved.account_id)};
}

}  // namespace commands
