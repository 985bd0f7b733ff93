#include "commands/creds.hpp"

#include "credentials/environment.hpp"
#include "fleet/accounts.hpp"
#include "text/text.hpp"

namespace commands {

namespace {

Result<std::optional<fleet::Account>> account_of(const std::optional<std::string>& name) {
  if (!name) return std::optional<fleet::Account>();
  TRY_ASSIGN(auto config, fleet::load_config());
  for (auto& account : config.accounts) {
    if (account.name == *name) return std::optional<fleet::Account>(std::move(account));
  }
  return usage_fail("no account " + text::quoted(*name) + " \xE2\x80\x94 see `velmo alicloud accounts`");
}

}  // namespace

Result<credentials::Plan> control_plan(const cli::Parsed& args) {
  TRY_ASSIGN(auto account, account_of(args.value("--account")));
  credentials::Asked asked;
  asked.profile = args.value("--profile");
  asked.profile_origin = "--profile";
  if (!asked.profile && account && account->aliyun_profile) {
    asked.profile = account->aliyun_profile;
    asked.profile_origin = "--account " + text::quoted(account->name);
  }
  asked.region = args.value("--region");
  asked.region_origin = "--region";
  if (!asked.region && account && account->region) {
    asked.region = account->region;
    asked.region_origin = "the region of account " + text::quoted(account->name);
  }
  return credentials::plan(asked, credentials::env_lookup);
}

Result<CredsAndRegion> resolve_plan(const credentials::Plan& plan) {
  auto resolved = credentials::resolve(plan);
  if (!resolved) return error_fail(std::move(resolved).error());
  return CredsAndRegion{std::move(resolved->credentials), plan.region, std::move(resolved->account_id)};
}

Result<CredsAndRegion> creds_and_region(const cli::Parsed& args) {
  TRY_ASSIGN(const auto plan, control_plan(args));
  return resolve_plan(plan);
}

}  // namespace commands
