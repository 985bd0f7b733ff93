#pragma once
// The model-service hosts and the choice of account and host for a request.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "fleet/accounts.hpp"
#include "fleet/keys.hpp"
#include "core/util/fail.hpp"

namespace modelservice {

struct Host {
  std::string_view name;
  std::string_view base_url;  // no trailing slash; see base_url() for use
  std::string_view note;
};

// In preference order: the default host choice walks it front to back.
inline constexpr std::array<Host, 2> HOSTS = {{
    {"token-plan-ap-southeast-1", "https://token-plan.ap-southeast-1.maas.aliyuncs.com/compatible-mode/v1",
     "Asia token-plan; the plan models (qwen3.6+ per the fleet matrix)"},
    {"intl", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1", "credits key; the long tail (turbo/coder/vl)"},
}};

// The names of HOSTS, in table order: what a key binding may name.
inline constexpr std::array<std::string_view, HOSTS.size()> HOST_NAMES = [] {
  std::array<std::string_view, HOSTS.size()> names{};
  for (std::size_t i = 0; i < HOSTS.size(); ++i) names[i] = HOSTS[i].name;
  return names;
}();

// The base URL requests go to: the table's, unless the host's override
// variable (VELMO_ALICLOUD_BASE_URL_<NAME>, upper case, "-" as "_") is set;
// trailing "/"s of an override are dropped. An override that is not an
// https:// URL of host, optional port and path gives the empty text, so a
// command must have passed checked_base_url (or check_base_urls) first.
std::string base_url(const Host& host);

// The same, or a usage fault naming the variable and quoting its value.
Result<std::string> checked_base_url(const Host& host);

// checked_base_url of every host of the table, in table order.
Result<> check_base_urls();

// The name of that override variable.
std::string base_url_variable(const Host& host);

// The --account value, else the file's default, else the only account.
// The pointer is never null on success and points into `config`.
Result<const fleet::Account*> select_account(const fleet::AccountsConfig& config,
                                             const std::optional<std::string>& account_flag);

// The key of the account's first binding for `host`, if it resolves.
std::optional<fleet::ResolvedKey> key_for_host(const fleet::Account& account, const Host& host,
                                               const fleet::KeyLookups& lookups);

// The lookups of one command: those of the process, each name looked up at
// most once, so a key that two steps need runs the secrets command once.
// The remembered values live as long as the returned lookups.
fleet::KeyLookups remembering(fleet::KeyLookups lookups);

// A host, and its key when finding the host took resolving it.
struct HostChoice {
  const Host* host = nullptr;  // never null on success; points into HOSTS
  std::optional<fleet::ResolvedKey> key;
};

// The --host value (no key: the flag is taken without looking at keys),
// else the first host of the table whose key resolves, with that key.
Result<HostChoice> pick_host(const fleet::Account& account, const std::optional<std::string>& host_flag,
                             const fleet::KeyLookups& lookups);

// Where one model-service request goes and with which key: the account,
// the host, its base URL and its key, each failing in turn with its own
// message. Each key is resolved at most once.
struct RequestTarget {
  const Host* host = nullptr;
  fleet::ResolvedKey key;
};
Result<RequestTarget> account_target(const fleet::Account& account, const std::optional<std::string>& host_flag,
                                     const fleet::KeyLookups& lookups);

// The same after reading the accounts file and choosing the account.
Result<RequestTarget> request_target(const std::optional<std::string>& account_flag,
                                     const std::optional<std::string>& host_flag);

}  // namespace modelservice
