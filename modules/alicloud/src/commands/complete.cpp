// The hidden `__complete` command: the names the configuration files hold,
// for the shells' completion. It reads those files and nothing else: no
// secrets command, no key, no request, no message. A file that is missing,
// unreadable, not a regular file (a FIFO, /dev/zero) or broken gives no
// names, at once and silently.
#include "cli/complete.hpp"

#include "commands/commands.hpp"
#include "fleet/accounts.hpp"
#include "modelservice/hosts.hpp"
#include "openapi/profiles.hpp"
#include "core/sys/io.hpp"
#include "core/util/fs.hpp"

namespace commands {

namespace {

void add_profiles(cli::Names& names) {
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

void add_accounts(cli::Names& names) {
  auto file = fleet::load_accounts({});
  if (!file) return;
  for (const auto& account : file->config.accounts) {
    names.accounts.push_back(account.name);
    if (account.region) names.regions.push_back(*account.region);
  }
}

// The built-in hosts, then those the accounts file declares (a missing file
// declares none; a broken one gives no names at all).
void add_hosts(cli::Names& names) {
  auto file = fleet::load_accounts({});
  if (file) names.hosts = modelservice::host_names(file->config);
}

}  // namespace

Result<> complete(const Words& words) {
  const cli::Completion completion = cli::what_to_complete(words);
  cli::Names names;
  // Only the file that holds the names asked for is read.
  switch (completion.offer) {
    case cli::Offer::Profiles: add_profiles(names); break;
    case cli::Offer::Accounts: add_accounts(names); break;
    case cli::Offer::Regions:
      add_profiles(names);
      add_accounts(names);
      break;
    case cli::Offer::Hosts: add_hosts(names); break;
    default: break;
  }
  std::string out;
  for (const auto& candidate : cli::candidates(completion, names)) out += candidate + "\n";
  if (!out.empty()) sys::out(out);
  return {};
}

}  // namespace commands
