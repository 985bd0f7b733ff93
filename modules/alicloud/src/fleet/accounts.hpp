#pragma once
// The accounts file: the fleet's accounts and, per model-service host, where
// each account's key comes from. It never holds a key itself.
#include <optional>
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

struct AccountsConfig {
  std::vector<Account> accounts;
  std::optional<std::string> default_account;  // the file's "default"
};

// <fleet home>/config/alicloud-accounts.json, else the same under
// $HOME/.claude; fails when neither the fleet home nor HOME is known.
Result<std::string> config_path();

// Strict reading of the file's text; the error is the reader's one-line
// description of the first fault, with its line and column.
Expected<AccountsConfig, std::string> parse_accounts(std::string_view text);

// A missing or unreadable file is an empty configuration; a file that exists
// but does not parse is an error naming the path.
Result<AccountsConfig> load_config();

}  // namespace fleet
