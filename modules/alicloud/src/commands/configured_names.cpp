#include "commands/configured_names.hpp"

#include "core/util/fs.hpp"
#include "fleet/accounts.hpp"
#include "modelservice/hosts.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/products.hpp"
#include "openapi/profiles.hpp"

namespace commands {

namespace {

void add_profiles(Names& names) {
  const auto path = openapi::aliyun_config_path();
  if (!path) return;
  auto text = util::fs::read_text_file_if_exists(*path, util::fs::ALIYUN_CONFIG_CAP);
  if (!text || !*text) return;
  auto set = openapi::profile_set_in(*path, **text);
  if (!set) return;
  names.profiles = set->names();
  for (const auto& profile : set->profiles) {
    if (!profile.region_id.empty()) names.regions.push_back(profile.region_id);
  }
}

void add_accounts(Names& names) {
  auto file = fleet::load_accounts(modelservice::HOST_NAMES, fleet::Bindings::Unchecked);
  if (!file) return;
  for (const auto& account : file->config.accounts) {
    names.accounts.push_back(account.name);
    if (account.region) names.regions.push_back(*account.region);
  }
}

// The built-in hosts, then those the accounts file declares (a missing file
// declares none; a broken one gives no names at all).
void add_hosts(Names& names) {
  auto file = fleet::load_accounts(modelservice::HOST_NAMES, fleet::Bindings::Unchecked);
  if (file) names.hosts = modelservice::host_names(file->config);
}

}  // namespace

Names names_of(NamesOf kind) {
  Names names;
  switch (kind) {
    case NamesOf::Profiles: add_profiles(names); break;
    case NamesOf::Accounts: add_accounts(names); break;
    case NamesOf::Regions:
      add_profiles(names);
      add_accounts(names);
      names.regions.insert(names.regions.end(), openapi::PUBLIC_REGIONS.begin(), openapi::PUBLIC_REGIONS.end());
      break;
    case NamesOf::Hosts: add_hosts(names); break;
    case NamesOf::Products:
      for (const auto& p : openapi::PRODUCTS) names.products.emplace_back(p.name);
      break;
  }
  return names;
}

}  // namespace commands
