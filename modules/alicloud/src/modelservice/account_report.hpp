#pragma once
// The accounts report: accounts, their profiles and key bindings, and the
// aliyun CLI profiles no account maps. Key values are resolved only to be
// measured and dropped; AccessKeys are shown only as present or missing.
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "fleet/accounts.hpp"
#include "fleet/keys.hpp"
#include "openapi/profiles.hpp"

namespace modelservice {

using CliConfig = std::optional<openapi::AliyunCliConfig>;

// The JSON description of one account; resolves every binding.
json::Value account_json(const fleet::Account& account, const CliConfig& cli, const fleet::KeyLookups& lookups);

// `no_accounts` is the line shown in place of the accounts when the file
// declares none.
std::string accounts_text(const fleet::AccountsConfig& config, const CliConfig& cli, const std::string& path,
                          const fleet::KeyLookups& lookups, std::string_view no_accounts);

json::Value accounts_json(const fleet::AccountsConfig& config, const CliConfig& cli, const std::string& path,
                          const fleet::KeyLookups& lookups);

}  // namespace modelservice
