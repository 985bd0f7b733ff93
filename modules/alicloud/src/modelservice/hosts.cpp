#include "modelservice/hosts.hpp"

#include <algorithm>

#include <map>
#include <memory>

#include "core/sys/env.hpp"
#include "core/text/near.hpp"
#include "core/text/text.hpp"
#include "core/util/utf8.hpp"
#include "https/url.hpp"

namespace modelservice {

std::string base_url_variable(const Host& host) {
  std::string name = "VELMO_ALICLOUD_BASE_URL_";
  for (char c : host.name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c == '-') c = '_';
    name += c;
  }
  return name;
}

namespace {

// The override's text with its trailing "/"s dropped (request paths begin
// with one), or the table's URL; empty for an override that is not usable.
std::string chosen_base_url(const Host& host, std::string* refused) {
  // The file's URL was checked when the file was read.
  if (host.origin == Origin::Declared) return std::string(host.base_url);
  auto value = sys::env_text(base_url_variable(host).c_str());
  if (!value || value->empty()) return std::string(host.base_url);
  if (!https::parse_https_base(*value)) {
    if (refused) *refused = std::move(*value);
    return std::string();
  }
  std::string url = std::move(*value);
  while (!url.empty() && url.back() == '/') url.pop_back();
  return url;
}

}  // namespace

std::string base_url(const Host& host) { return chosen_base_url(host, nullptr); }

Result<std::string> checked_base_url(const Host& host) {
  std::string refused;
  std::string url = chosen_base_url(host, &refused);
  if (url.empty()) {
    return usage_fail(base_url_variable(host) + " " + text::quoted(refused) +
                      " is not an https:// URL — https://host[:port][/path], without user info, query or fragment");
  }
  return url;
}

HostTable host_table(const fleet::AccountsConfig& config) {
  HostTable table(HOSTS.begin(), HOSTS.end());
  for (const auto& declared : config.hosts) {
    table.push_back(Host{declared.name, declared.base_url, declared.note ? std::string_view(*declared.note) : "",
                         Origin::Declared});
  }
  return table;
}

std::vector<std::string> host_names(const fleet::AccountsConfig& config) {
  std::vector<std::string> names;
  for (const auto& host : host_table(config)) names.emplace_back(host.name);
  return names;
}

const Host* find_host(const HostTable& table, std::string_view name) {
  for (const auto& host : table) {
    if (host.name == name) return &host;
  }
  return nullptr;
}

Result<> check_base_urls(const HostTable& table) {
  for (const auto& host : table) {
    auto url = checked_base_url(host);
    if (!url) return unexpected(std::move(url).error());
  }
  return {};
}

Expected<const fleet::Account*, NoAccount> select_account(const fleet::AccountsConfig& config,
                                                          const std::optional<std::string>& account_name) {
  auto find = [&](const std::string& name) -> const fleet::Account* {
    for (const auto& account : config.accounts) {
      if (account.name == name) return &account;
    }
    return nullptr;
  };
  if (account_name) {
    if (auto* account = find(*account_name)) return account;
    return unexpected(NoAccount{NoAccount::Why::NotDeclared, *account_name, {}});
  }
  if (config.default_account) {
    if (auto* account = find(*config.default_account)) return account;
    return unexpected(NoAccount{NoAccount::Why::DefaultNotDeclared, *config.default_account, {}});
  }
  if (config.accounts.empty()) return unexpected(NoAccount{});
  if (config.accounts.size() == 1) return &config.accounts.front();
  NoAccount several{NoAccount::Why::Several, "", {}};
  for (const auto& account : config.accounts) several.names.push_back(account.name);
  return unexpected(std::move(several));
}

std::optional<fleet::KeyAnswer> key_for_host(const fleet::Account& account, const Host& host,
                                             const fleet::KeyLookups& lookups) {
  // Only the first binding for a host counts, resolvable or not.
  for (const auto& binding : account.keys) {
    if (binding.host == host.name) return fleet::resolve_key(binding, lookups);
  }
  return std::nullopt;
}

namespace {

fleet::Lookup remembered(fleet::Lookup lookup) {
  auto seen = std::make_shared<std::map<std::string, fleet::Looked>>();
  return [lookup = std::move(lookup), seen](const std::string& name) -> fleet::Looked {
    auto it = seen->find(name);
    if (it == seen->end()) it = seen->emplace(name, lookup(name)).first;
    return it->second;
  };
}

}  // namespace

fleet::KeyLookups remembering(fleet::KeyLookups lookups) {
  return {remembered(std::move(lookups.env)), remembered(std::move(lookups.secrets))};
}

Result<HostChoice> pick_host(const fleet::Account& account, const std::optional<std::string>& host_flag,
                             const fleet::KeyLookups& lookups, const HostTable& table) {
  if (host_flag) {
    if (const Host* host = find_host(table, *host_flag)) return HostChoice{host, std::nullopt};
    std::string names;
    std::vector<std::string_view> known;
    for (const auto& host : table) {
      if (!names.empty()) names += ", ";
      names += host.name;
      known.push_back(host.name);
    }
    const auto near = text::near_word(*host_flag, known);
    const std::string slip = near ? " did you mean " + std::string(*near) + "?" : "";
    return usage_fail("unknown host " + text::quoted(*host_flag) + " —" + slip + " expected one of: " + names);
  }
  // Why each bound host gave no key, so the message points at the fix.
  std::string why;
  for (const auto& host : table) {
    auto key = key_for_host(account, host, lookups);
    if (!key) continue;
    if (*key) return HostChoice{&host, std::move(**key)};
    if (!why.empty()) why += "; ";
    why += std::string(host.name) + ": " + key->error();
  }
  if (!why.empty()) {
    return error_fail("account " + text::quoted(account.name) + " has no resolvable key (" + text::terminal_safe(why) +
                      ")");
  }
  auto path = fleet::config_path();
  std::string where = path ? util::utf8::lossy(*path) : std::string();
  return error_fail("account " + text::quoted(account.name) + " has no resolvable key — bind one in " + where);
}

Result<RequestTarget> account_target(const fleet::Account& account, const std::optional<std::string>& host_flag,
                                     const fleet::KeyLookups& lookups, const HostTable& table) {
  TRY_ASSIGN(auto choice, pick_host(account, host_flag, lookups, table));
  // A bad override is reported before a missing key of a named host.
  TRY_ASSIGN(std::string url, checked_base_url(*choice.host));
  if (!choice.key) {
    auto key = key_for_host(account, *choice.host, lookups);
    if (!key) return error_fail("no resolvable key for host " + std::string(choice.host->name));
    if (!*key) {
      return error_fail("no resolvable key for host " + std::string(choice.host->name) + " (" +
                        text::terminal_safe(key->error()) + ")");
    }
    choice.key = std::move(**key);
  }
  RequestTarget target{std::string(choice.host->name), std::move(url), std::move(*choice.key), account.name, {}};
  for (const auto& binding : account.keys) {
    const bool seen = binding.host == target.host || std::find(target.other_hosts.begin(), target.other_hosts.end(),
                                                               binding.host) != target.other_hosts.end();
    if (!seen) target.other_hosts.push_back(binding.host);
  }
  return target;
}

}  // namespace modelservice
