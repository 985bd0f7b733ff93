#include "credentials/resolved.hpp"

#include <algorithm>
#include <utility>

#include "core/util/utf8.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/signing.hpp"

namespace credentials {

std::optional<std::string> expiry_fault(std::string_view what, const std::optional<std::int64_t>& expires_at,
                                        std::int64_t now) {
  if (!expires_at || *expires_at > now + EXPIRY_MARGIN_SECONDS) return std::nullopt;
  const std::string when = openapi::utc_time_text(static_cast<std::uint64_t>(std::max<std::int64_t>(*expires_at, 0)));
  return std::string(what) + (*expires_at <= now ? " expired at " : " expire at ") + when;
}

std::optional<std::string> role_account_id(std::string_view arn) {
  constexpr std::string_view PREFIX = "acs:ram::";
  if (!arn.starts_with(PREFIX)) return std::nullopt;
  arn.remove_prefix(PREFIX.size());
  const std::size_t colon = arn.find(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view id = arn.substr(0, colon);
  if (!openapi::is_account_id(id) || !arn.substr(colon + 1).starts_with("role/")) return std::nullopt;
  return std::string(id);
}

Expected<Resolved, std::string> temporary_from(const json::Value& answer, std::string_view source) {
  if (!answer.is_object()) return unexpected(std::string(source) + " did not answer with a JSON object");
  auto text = [&](const char* name) -> std::string {
    auto it = answer.find(name);
    if (it == answer.end() || !it->is_string()) return {};
    return std::string(util::utf8::trim(it->get_ref<const std::string&>()));
  };
  Resolved r;
  r.credentials.access_key_id = text("AccessKeyId");
  r.credentials.access_key_secret = text("AccessKeySecret");
  const std::string token = text("SecurityToken");
  const std::string expiration = text("Expiration");
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string*>{"AccessKeyId", &r.credentials.access_key_id},
        {"AccessKeySecret", &r.credentials.access_key_secret},
        {"SecurityToken", &token},
        {"Expiration", &expiration}}) {
    if (value->empty()) return unexpected(std::string(source) + " answered without " + name);
  }
  r.credentials.security_token = token;
  r.expires_at = openapi::parse_utc_time(expiration);
  if (!r.expires_at) return unexpected(std::string(source) + " answered an Expiration that is not a UTC time");
  return r;
}

}  // namespace credentials
