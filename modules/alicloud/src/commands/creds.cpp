#include "commands/creds.hpp"

#include "cli/flags.hpp"
#include "core/logging/log.hpp"
#include "core/text/text.hpp"
#include "credentials/environment.hpp"
#include "credentials/resolved.hpp"
#include "fleet/accounts.hpp"
#include "modelservice/catalogue.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

Result<std::optional<fleet::Account>> account_of(const std::optional<std::string>& name) {
  if (!name) return std::optional<fleet::Account>();
  TRY_ASSIGN(auto config, fleet::load_config(modelservice::HOST_NAMES));
  for (auto& account : config.accounts) {
    if (account.name == *name) return std::optional<fleet::Account>(std::move(account));
  }
  return usage_fail("no account " + text::quoted(*name) + " \xE2\x80\x94 see `velmo alicloud accounts`");
}

// A bare command acts with the aliyun CLI's own choice of profile, while
// `status` and `accounts` act on the accounts file's default account: when
// the two differ, the user is told which one this command uses. The file is
// only consulted for this, so a file that cannot be read says nothing.
void warn_of_other_default(const credentials::Plan& plan) {
  if (plan.profile.empty()) return;
  auto config = fleet::load_config(modelservice::HOST_NAMES);
  if (!config || !config->default_account) return;
  for (const auto& account : config->accounts) {
    if (account.name != *config->default_account) continue;
    if (!account.aliyun_profile || *account.aliyun_profile == plan.profile) return;
    logging::log(logging::Level::Warn, "creds",
                 "acting with the aliyun profile " + text::quoted(plan.profile) + " (" + plan.profile_origin +
                     "), not " + text::quoted(*account.aliyun_profile) + " of the accounts file's default account " +
                     text::quoted(account.name) + " \xE2\x80\x94 pass --account " + text::quoted(account.name) +
                     " to act on that account");
    return;
  }
}

}  // namespace

Result<credentials::Plan> control_plan(const cli::Parsed& args) {
  TRY_ASSIGN(auto account, account_of(args.value(flags::CLOUD_ACCOUNT)));
  credentials::Asked asked;
  asked.profile = args.value(flags::PROFILE);
  asked.profile_origin = "--profile";
  if (!asked.profile && account && account->aliyun_profile) {
    asked.profile = account->aliyun_profile;
    asked.profile_origin = "--account " + text::quoted(account->name);
  }
  asked.region = args.value(flags::REGION);
  asked.region_origin = "--region";
  if (!asked.region && account && account->region) {
    asked.region = account->region;
    asked.region_origin = "the region of account " + text::quoted(account->name);
  }
  TRY_ASSIGN(auto plan, credentials::plan(asked, credentials::env_lookup));
  if (!asked.profile && !account && plan.profile_origin != credentials::PROFILE_VARIABLE) warn_of_other_default(plan);
  logging::log(logging::Level::Info, "creds",
               "profile " + text::terminal_safe(plan.profile.empty() ? "(none)" : plan.profile) + " (" +
                   text::terminal_safe(plan.mode) + "), region " + plan.region + ", account " +
                   (account ? text::terminal_safe(account->name) : "-"));
  return plan;
}

Result<CredsAndRegion> resolve_plan(const credentials::Plan& plan) {
  auto resolved = credentials::resolve(plan);
  if (!resolved) return error_fail(std::move(resolved).error());
  return CredsAndRegion{std::move(resolved->credentials), plan.region, std::move(resolved->account_id)};
}

Result<DryTarget> dry_target(const cli::Parsed& args) {
  TRY_ASSIGN(const auto plan, control_plan(args));
  DryTarget target{
      plan.profile.empty() ? "(none)" : plan.profile, plan.mode, plan.region, std::nullopt, false, std::nullopt};
  if (plan.environment) {
    target.security_token = plan.environment->security_token.has_value();
    if (!target.security_token) target.key_id = plan.environment->access_key_id;
  } else if (const auto* profile = plan.profiles.find(plan.profile)) {
    // Every mode but a plain AccessKey signs with temporary credentials.
    target.security_token = profile->mode != "AK";
    if (!target.security_token) target.key_id = profile->access_key_id;
    if (!profile->ram_role_arn.empty()) target.account_id = credentials::role_account_id(profile->ram_role_arn);
  }
  return target;
}

Result<CredsAndRegion> creds_and_region(const cli::Parsed& args) {
  TRY_ASSIGN(const auto plan, control_plan(args));
  return resolve_plan(plan);
}

}  // namespace commands
