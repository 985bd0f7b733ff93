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
// the wire.
Result<json::Value> signed_call(const openapi::Credentials& credentials, std::string_view product,
                                std::string_view region, const std::optional<std::string>& account_id,
                                std::string_view method, std::string_view path, std::string_view action,
                                std::string_view version, const openapi::QueryPairs& query, std::string body,
                                openapi::Progress progress = openapi::Progress::Hidden);

// The same for a body too large to hold: signed by its SHA-256 (hex), then
// read from `body` while it is sent.
Result<json::Value> signed_call(const openapi::Credentials& credentials, std::string_view product,
                                std::string_view region, const std::optional<std::string>& account_id,
                                std::string_view method, std::string_view path, std::string_view action,
                                std::string_view version, const openapi::QueryPairs& query,
                                const std::string& body_sha256_hex, const https::BodySource& body,
                                openapi::Progress progress);

}  // namespace commands
