#pragma once
// The model-service hosts and the choice of account and host for a request.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/fail.hpp"
#include "fleet/accounts.hpp"
#include "fleet/keys.hpp"
#include "modelservice/catalogue.hpp"

namespace modelservice {

// The table a command works with: the built-in hosts, then the hosts the
// accounts file declares, in file order. Declared entries view the texts of
// the configuration they were made from, which must outlive the table.
using HostTable = std::vector<Host>;

HostTable host_table(const fleet::AccountsConfig& config);

// Every name of the table, in table order: what --host, a key binding and
// the completions may name.
std::vector<std::string> host_names(const fleet::AccountsConfig& config);

// The entry named `name`, or null.
const Host* find_host(const HostTable& table, std::string_view name);

// The base URL requests go to: a declared host's own; for a built-in one the
// table's, unless the host's override variable (VELMO_ALICLOUD_BASE_URL_<NAME>,
// upper case, "-" as "_") is set; trailing "/"s of an override are dropped. An override that is not an
// https:// URL of host, optional port and path gives the empty text, so a
// command must have passed checked_base_url (or check_base_urls) first.
std::string base_url(const Host& host);

// The same, or a usage fault naming the variable and quoting its value.
Result<std::string> checked_base_url(const Host& host);

// checked_base_url of every host of the table, in table order.
Result<> check_base_urls(const HostTable& table);

// The name of that override variable.
std::string base_url_variable(const Host& host);

// Why no account was chosen; the command words it, since the way out is
// one of its flags or commands.
struct NoAccount {
  enum class Why {
    NotDeclared,         // the account asked for
    DefaultNotDeclared,  // the file's default
    NoneConfigured,
    Several,  // and none asked for, and no default
  };
  Why why = Why::NoneConfigured;
  std::string name;                // NotDeclared, DefaultNotDeclared: the name given
  std::vector<std::string> names;  // Several: every account, in the file's order
};

// The account asked for, else the file's default, else the only account.
// The pointer is never null on success and points into `config`.
Expected<const fleet::Account*, NoAccount> select_account(const fleet::AccountsConfig& config,
                                                          const std::optional<std::string>& account_name);

// The key of the account's first binding for `host`, or why it did not
// resolve; nothing when the account binds no key for the host.
std::optional<fleet::KeyAnswer> key_for_host(const fleet::Account& account, const Host& host,
                                             const fleet::KeyLookups& lookups);

// The lookups of one command: those of the process, each name looked up at
// most once, so a key that two steps need runs the secrets command once.
// The remembered values live as long as the returned lookups.
fleet::KeyLookups remembering(fleet::KeyLookups lookups);

// A host, and its key when finding the host took resolving it.
struct HostChoice {
  const Host* host = nullptr;  // never null on success; points into the table
  std::optional<fleet::ResolvedKey> key;
};

// The --host value (no key: the flag is taken without looking at keys),
// else the first host of the table whose key resolves, with that key.
Result<HostChoice> pick_host(const fleet::Account& account, const std::optional<std::string>& host_flag,
                             const fleet::KeyLookups& lookups, const HostTable& table);

// Where one model-service request goes and with which key: the account,
// the host, its base URL and its key, each failing in turn with its own
// message. Each key is resolved at most once. It owns its texts, so it
// outlives the accounts file it came from.
struct RequestTarget {
  std::string host;      // the host's name
  std::string base_url;  // checked, without a trailing "/"
  fleet::ResolvedKey key;
  std::string account;  // the account's name
  // The other hosts the account binds keys for, in the file's order, for
  // a hint when this host does not serve a model.
  std::vector<std::string> other_hosts;
};
Result<RequestTarget> account_target(const fleet::Account& account, const std::optional<std::string>& host_flag,
                                     const fleet::KeyLookups& lookups, const HostTable& table);

}  // namespace modelservice
