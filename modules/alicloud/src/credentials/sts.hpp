#pragma once
// The two STS exchanges behind the role modes: AssumeRole, signed with the
// source credentials, and AssumeRoleWithOIDC, which is anonymous (the OIDC
// token is the proof).
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "credentials/resolved.hpp"
#include "openapi/profiles.hpp"
#include "openapi/signing.hpp"

namespace credentials {

inline constexpr std::string_view DEFAULT_SESSION_NAME = "velmo-alicloud";
// The shortest session STS grants: one command needs no more.
inline constexpr std::int64_t DEFAULT_DURATION_SECONDS = 900;

// RoleArn, RoleSessionName, DurationSeconds, and Policy and ExternalId when
// the profile sets them.
openapi::QueryPairs assume_role_query(const openapi::ProfileFields& profile);

// The form body of AssumeRoleWithOIDC (application/x-www-form-urlencoded):
// the token travels in the body, which is never logged, not in the URL.
std::string oidc_form(const openapi::ProfileFields& profile, std::string_view oidc_token);

// Where the exchange goes: "sts.<domain>", or "sts.<sts_region>.<domain>",
// or the profile's sts_endpoint when it is a host under <domain>. `domain`
// is the API domain (aliyuncs.com, or the test override).
Expected<std::string, std::string> sts_host(const openapi::ProfileFields& profile, std::string_view domain);

// sts_host over the API domain the endpoint table gives.
Expected<std::string, std::string> sts_host_of(const openapi::ProfileFields& profile);

// The "Credentials" of an STS answer; the account id from the role ARN.
Expected<Resolved, std::string> from_sts_answer(const json::Value& answer, std::string_view action,
                                                const openapi::ProfileFields& profile);

// One AssumeRole request for `profile`, signed with `source`.
Expected<Resolved, std::string> assume_role(const openapi::Credentials& source, const openapi::ProfileFields& profile);

// One AssumeRoleWithOIDC request, the token read from oidc_token_file.
Expected<Resolved, std::string> assume_role_with_oidc(const openapi::ProfileFields& profile);

// The most bytes read of an OIDC token file.
inline constexpr std::size_t OIDC_TOKEN_CAP = 64 * 1024;

}  // namespace credentials
