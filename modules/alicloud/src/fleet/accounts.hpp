#pragma once
// The accounts file: the fleet's accounts and, per model-service host, where
// each account's key comes from. It never holds a key itself.
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/util/expected.hpp"
#include "core/util/fail.hpp"

namespace fleet {

struct KeyBinding {
  std::string host;
  std::optional<std::string> env;    // variable that may hold the key
  std::vector<std::string> secrets;  // secrets-command names, tried in order
};

struct Account {
  std::string name;
  std::optional<std::string> purpose;
  std::optional<std::string> aliyun_profile;
  std::optional<std::string> region;
  std::vector<KeyBinding> keys;
};

// A model-service host the file names itself (a workspace endpoint, a
// private gateway), bound like a built-in one.
struct DeclaredHost {
  std::string name;      // lower-case letters, digits, single hyphens
  std::string base_url;  // https://host[:port][/path], trailing "/"s dropped
  std::optional<std::string> note;
};

struct AccountsConfig {
  std::vector<Account> accounts;
  std::optional<std::string> default_account;  // the file's "default"
  std::vector<DeclaredHost> hosts;             // the file's "hosts", in order
};

// The file as read, and what in it the tool reads past without using: a
// member it does not know (at the top, in an account, in a key binding), a
// binding to a host the model service does not have, a default that names
// no account. Each finding is one line, in file order, with its line and
// column; it names members, hosts and accounts, never a value.
struct AccountsFile {
  AccountsConfig config;
  std::vector<std::string> findings;
};

// The model-service host names built in: a declared host may not take one,
// and a binding may name one besides the file's own declared hosts. An empty
// list checks no binding's host.
using HostNames = std::span<const std::string_view>;
// Whether a binding naming no known host is a finding.
enum class Bindings { Checked, Unchecked };

// <fleet home>/config/alicloud-accounts.json, else the same under
// $HOME/.claude; fails when neither the fleet home nor HOME is known.
Result<std::string> config_path();

// Strict reading of the file's text; the error is the reader's one-line
// description of the first fault, with its line and column. Findings never
// make the reading fail. A declared host whose name is not lower-case
// letters, digits and single hyphens, repeats one or is a built-in one, or
// whose base URL is not a plain https:// URL, is a fault naming the host by
// its position, never quoting the value.
Expected<AccountsFile, std::string> parse_accounts(std::string_view text, HostNames built_in,
                                                   Bindings bindings = Bindings::Checked);

// A missing or unreadable file is an empty configuration; a file that exists
// but does not parse is an error naming the path. Each finding begins with
// the path.
Result<AccountsFile> load_accounts(HostNames built_in, Bindings bindings = Bindings::Checked);

// The same for commands that do not report findings.
Result<AccountsConfig> load_config(HostNames built_in);

}  // namespace fleet
