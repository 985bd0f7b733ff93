#include "fleet/accounts.hpp"

#include "core/config/home.hpp"
#include "json/json.hpp"
#include "json/typed.hpp"
#include "sys/env.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"

namespace fleet {

namespace {

using json::Node;
using json::typed::Status;

constexpr const char* ACCOUNTS_FILE = "config/alicloud-accounts.json";

Status read_string_list(const Node& n, std::vector<std::string>& out) {
  return json::typed::sequence(n, [&](const Node& item) -> Status {
    TRY_ASSIGN(auto s, json::typed::string(item));
    out.push_back(std::move(s));
    return {};
  });
}

Status read_optional(const Node& n, std::optional<std::string>& out) {
  TRY_ASSIGN(out, json::typed::optional_string(n));
  return {};
}

Status read_required(const Node& n, std::string& out, bool& seen) {
  TRY_ASSIGN(out, json::typed::string(n));
  seen = true;
  return {};
}

Status read_binding(const Node& n, KeyBinding& binding) {
  bool has_host = false;
  TRY(json::typed::object(n, "struct KeyBinding",
                          {
                              {"host", [&](const Node& v) { return read_required(v, binding.host, has_host); }},
                              {"env", [&](const Node& v) { return read_optional(v, binding.env); }},
                              {"secrets", [&](const Node& v) { return read_string_list(v, binding.secrets); }},
                          }));
  if (!has_host) return unexpected(json::typed::missing_field("host", n));
  return {};
}

Status read_keys(const Node& n, std::vector<KeyBinding>& keys) {
  return json::typed::sequence(n, [&](const Node& item) -> Status {
    KeyBinding binding;
    TRY(read_binding(item, binding));
    keys.push_back(std::move(binding));
    return {};
  });
}

Status read_account(const Node& n, Account& account) {
  bool has_name = false;
  TRY(json::typed::object(n, "struct Account",
                          {
                              {"name", [&](const Node& v) { return read_required(v, account.name, has_name); }},
                              {"purpose", [&](const Node& v) { return read_optional(v, account.purpose); }},
                              {"aliyun_profile", [&](const Node& v) { return read_optional(v, account.aliyun_profile); }},
                              {"region", [&](const Node& v) { return read_optional(v, account.region); }},
                              {"keys", [&](const Node& v) { return read_keys(v, account.keys); }},
                          }));
  if (!has_name) return unexpected(json::typed::missing_field("name", n));
  return {};
}

Status read_accounts(const Node& n, std::vector<Account>& accounts) {
  return json::typed::sequence(n, [&](const Node& item) -> Status {
    Account account;
    TRY(read_account(item, account));
    accounts.push_back(std::move(account));
    return {};
  });
}

}  // namespace

Result<std::string> config_path() {
  if (auto base = config::home::home_base_live()) return util::fs::join(*base, ACCOUNTS_FILE);
  if (auto home = sys::env_raw("HOME")) return util::fs::join(util::fs::join(*home, ".claude"), ACCOUNTS_FILE);
  return error_fail("no $VELMO_HOME and no $HOME — set one");
}

Expected<AccountsConfig, std::string> parse_accounts(std::string_view text) {
  TRY_ASSIGN(const Node tree, json::parse_tree(text));
  AccountsConfig config;
  TRY(json::typed::object(tree, "struct AccountsConfig",
                          {
                              {"accounts", [&](const Node& v) { return read_accounts(v, config.accounts); }},
                              {"default", [&](const Node& v) { return read_optional(v, config.default_account); }},
                          }));
  return config;
}

Result<AccountsConfig> load_config() {
  TRY_ASSIGN(const std::string path, config_path());
  // Only a file that is not there means "no accounts": one that exists but
  // cannot be read must not look empty, or `accounts` would suggest writing
  // a new file over it.
  auto text = util::fs::read_text_file_if_exists(path, util::fs::ACCOUNTS_CAP);
  if (!text) return error_fail("reading " + util::utf8::lossy(path) + ": " + text.error());
  if (!*text) return AccountsConfig{};
  auto config = parse_accounts(**text);
  if (!config) return error_fail(util::utf8::lossy(path) + " does not parse (" + config.error() + ")");
  return std::move(config).value();
}

}  // namespace fleet
