#pragma once
// The one path of every control-plane request but the account id lookup:
// endpoint, time and nonce, signature, transport.
#include <optional>
#include <string>
#include <string_view>

#include "cli/fail.hpp"
#include "json/json.hpp"
#include "openapi/profiles.hpp"
#include "openapi/signing.hpp"
#include "openapi/transport.hpp"

namespace commands {

// Exactly one HTTPS request. The body is moved, not copied, all the way to
// the wire, which matters for deployments of large archives.
Result<json::Value> signed_call(const openapi::Credentials& credentials, std::string_view product,
                                std::string_view region, const std::optional<std::string>& account_id,
                                std::string_view method, std::string_view path, std::string_view action,
                                std::string_view version, const openapi::QueryPairs& query, std::string body,
                                openapi::Progress progress = openapi::Progress::Hidden);

}  // namespace commands
