#pragma once
// What every credential mode resolves to, and the expiry rule they share.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "openapi/profiles.hpp"

namespace credentials {

// Held in memory for one command only: never written, printed or logged.
struct Resolved {
  openapi::Credentials credentials;
  std::optional<std::int64_t> expires_at;  // seconds since 1970; unset: long-lived
  // Known without asking STS when the credentials come from a role whose
  // ARN names its account.
  std::optional<std::string> account_id;
};

// Temporary credentials must outlive the command's requests by this much; a
// pair that is about to expire would fail half-way through a deployment.
inline constexpr std::int64_t EXPIRY_MARGIN_SECONDS = 60;

// Nothing when `expires_at` is unset or far enough ahead of `now`; else the
// fault "<what> expired at T" (or "expire at T", when still a moment away).
std::optional<std::string> expiry_fault(std::string_view what, const std::optional<std::int64_t>& expires_at,
                                        std::int64_t now);

// The account id of a RAM role ARN, "acs:ram::<digits>:role/<name>".
std::optional<std::string> role_account_id(std::string_view role_arn);

// The credentials of an answer in the common temporary-credential shape
// (metadata service, credentials server, STS "Credentials"): AccessKeyId,
// AccessKeySecret, SecurityToken and Expiration, all non-empty text. `source`
// names where the answer came from in the fault; the fault never quotes a
// value.
Expected<Resolved, std::string> temporary_from(const json::Value& answer, std::string_view source);

}  // namespace credentials
