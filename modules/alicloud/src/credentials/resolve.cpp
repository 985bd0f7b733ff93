#include "credentials/resolve.hpp"

#include "core/sys/clock.hpp"
#include "core/text/text.hpp"
#include "credentials/chain.hpp"
#include "credentials/credentials_uri.hpp"
#include "credentials/ecs_metadata.hpp"
#include "credentials/external.hpp"
#include "credentials/stored.hpp"
#include "credentials/sts.hpp"

namespace credentials {

namespace {

std::int64_t now() { return static_cast<std::int64_t>(sys::wall_seconds()); }

// One profile that does not stand on another.
Expected<Resolved, std::string> resolve_single(const openapi::ProfileFields& profile) {
  const std::string& mode = profile.mode;
  if (mode == "AK" || mode == "StsToken") {
    TRY_ASSIGN(openapi::Credentials key,
               profile_access_key(profile, mode == "StsToken" ? StsToken::Used : StsToken::Ignored));
    if (mode == "StsToken" && !key.security_token) {
      return unexpected("profile " + text::quoted(profile.name) + " has no sts_token");
    }
    return Resolved{std::move(key), std::nullopt, std::nullopt};
  }
  if (mode == "RamRoleArn") {
    TRY_ASSIGN(const openapi::Credentials source, profile_access_key(profile, StsToken::Used));
    return assume_role(source, profile);
  }
  if (mode == "EcsRamRole") return from_metadata(profile);
  if (mode == "OIDC") return assume_role_with_oidc(profile);
  if (mode == "External") return from_process(profile);
  if (mode == "CredentialsURI") return from_credentials_uri(profile);
  if (mode == "OAuth" || mode == "CloudSSO") return from_stored(profile, now());
  return unexpected("profile " + text::quoted(profile.name) + " is mode " + text::quoted(mode) +
                    " \xE2\x80\x94 this tool reads " + std::string(KNOWN_MODES) + " profiles");
}

Expected<Resolved, std::string> checked(Expected<Resolved, std::string> resolved,
                                        const openapi::ProfileFields& profile) {
  if (!resolved) return resolved;
  const std::string what = "the temporary credentials of profile " + text::quoted(profile.name);
  if (auto fault = expiry_fault(what, resolved->expires_at, now())) return unexpected(std::move(*fault));
  return resolved;
}

}  // namespace

Expected<openapi::Credentials, std::string> profile_access_key(const openapi::ProfileFields& profile,
                                                               StsToken sts_token) {
  if (profile.access_key_id.empty())
    return unexpected("profile " + text::quoted(profile.name) + " has no access_key_id");
  if (profile.access_key_secret.empty()) {
    return unexpected("profile " + text::quoted(profile.name) + " has no access_key_secret");
  }
  openapi::Credentials key{profile.access_key_id, profile.access_key_secret, std::nullopt};
  if (sts_token == StsToken::Used && !profile.sts_token.empty()) key.security_token = profile.sts_token;
  return key;
}

Expected<Resolved, std::string> resolve_profile(const openapi::ProfileSet& set, std::string_view name) {
  auto chain = chain_of(set, name);
  if (!chain) return unexpected(std::move(chain).error());
  // The last profile stands on its own; each one before it assumes its role
  // with the credentials of the one after it.
  auto resolved = checked(resolve_single(*chain->back()), *chain->back());
  for (auto it = chain->rbegin() + 1; resolved && it != chain->rend(); ++it) {
    resolved = checked(assume_role(resolved->credentials, **it), **it);
  }
  return resolved;
}

}  // namespace credentials
