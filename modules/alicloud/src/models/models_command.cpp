#include "commands/commands.hpp"
#include "fleet/accounts.hpp"
#include "json/json.hpp"
#include "models/hosts.hpp"
#include "models/probe.hpp"
#include "sys/io.hpp"

namespace commands {

Result<> models(const Words& words) {
  bool as_json = cli::has_switch(words, "--json");
  auto config = fleet::load_config();
  if (!config) return unexpected(std::move(config).error());
  auto account = models::select_account(*config, cli::flag_value(words, "--account"));
  if (!account) return unexpected(std::move(account).error());
  auto host = models::pick_host(**account, cli::flag_value(words, "--host"));
  if (!host) return unexpected(std::move(host).error());
  auto key = models::key_for_host(**account, **host);
  if (!key) return error_fail("no resolvable key for host " + std::string((*host)->name));

  if (!as_json) sys::err("host " + std::string((*host)->name) + " (key from " + key->source + ")\n");
  auto ids = models::probe_models(models::base_url(**host), key->key);
  if (!ids) return error_fail(std::move(ids).error());

  if (as_json) {
    json::Value report = json::Value::object();
    report["host"] = std::string((*host)->name);
    report["models"] = *ids;
    sys::out(json::compact(report) + "\n");
    return {};
  }
  std::string listing;
  for (const auto& id : *ids) listing += id + "\n";
  sys::out(listing);
  return {};
}

}  // namespace commands
