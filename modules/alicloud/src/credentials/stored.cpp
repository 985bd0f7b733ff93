#include "credentials/stored.hpp"

#include "core/text/text.hpp"

namespace credentials {

Expected<Resolved, std::string> from_stored(const openapi::ProfileFields& profile, std::int64_t now) {
  const std::string who = "profile " + text::quoted(profile.name) + " (" + profile.mode + ")";
  const std::string refresh = " \xE2\x80\x94 refresh them with the aliyun CLI (any aliyun command with --profile " +
                              profile.name + " does), then retry";
  if (profile.access_key_id.empty() || profile.access_key_secret.empty() || profile.sts_token.empty()) {
    return unexpected(who + " holds no temporary credentials" + refresh);
  }
  // Without an expiry the credentials cannot be shown to be current.
  if (!profile.sts_expiration) return unexpected(who + ": its temporary credentials have no sts_expiration" + refresh);
  if (auto fault = expiry_fault("its temporary credentials", profile.sts_expiration, now)) {
    return unexpected(who + ": " + *fault + refresh);
  }
  Resolved r;
  r.credentials = {profile.access_key_id, profile.access_key_secret, profile.sts_token};
  r.expires_at = profile.sts_expiration;
  return r;
}

}  // namespace credentials
