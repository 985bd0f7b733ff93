#pragma once
// From an aliyun CLI profile to the credentials a request is signed with,
// whatever the profile's mode.
#include <string_view>

#include "credentials/resolved.hpp"
#include "openapi/profiles.hpp"

namespace credentials {

// The modes this tool reads, as the aliyun CLI spells them.
inline constexpr std::string_view KNOWN_MODES =
    "AK, StsToken, RamRoleArn, ChainableRamRoleArn, EcsRamRole, OIDC, External, CredentialsURI, OAuth and CloudSSO";

// The credentials of profile `name` (which must be in `set`): its source
// profiles first when it is chained, then each role taken in turn. Whatever
// comes with an expiry is checked against the clock before it is used.
Expected<Resolved, std::string> resolve_profile(const openapi::ProfileSet& set, std::string_view name);

// The AccessKey of an AK profile, or of the source of a RamRoleArn profile
// (with its sts_token when there is one): the same faults as before modes
// were read ("profile X has no access_key_id").
enum class StsToken { Ignored, Used };
Expected<openapi::Credentials, std::string> profile_access_key(const openapi::ProfileFields& profile,
                                                               StsToken sts_token);

}  // namespace credentials
