#include "credentials/sts.hpp"

#include <utility>

#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"
#include "https/url.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/products.hpp"
#include "openapi/request.hpp"

namespace credentials {

namespace {

std::string session_name(const openapi::ProfileFields& profile) {
  return profile.ram_session_name.empty() ? std::string(DEFAULT_SESSION_NAME) : profile.ram_session_name;
}

std::string duration(const openapi::ProfileFields& profile) {
  return std::to_string(profile.expired_seconds && *profile.expired_seconds > 0 ? *profile.expired_seconds
                                                                                : DEFAULT_DURATION_SECONDS);
}

std::string who(const openapi::ProfileFields& profile) {
  return "profile " + text::quoted(profile.name) + " (" + profile.mode + ")";
}

}  // namespace

openapi::QueryPairs assume_role_query(const openapi::ProfileFields& profile) {
  openapi::QueryPairs query = {{"RoleArn", profile.ram_role_arn},
                               {"RoleSessionName", session_name(profile)},
                               {"DurationSeconds", duration(profile)}};
  if (!profile.policy.empty()) query.emplace_back("Policy", profile.policy);
  if (!profile.external_id.empty()) query.emplace_back("ExternalId", profile.external_id);
  return query;
}

std::string oidc_form(const openapi::ProfileFields& profile, std::string_view oidc_token) {
  openapi::QueryPairs pairs = {{"OIDCProviderArn", profile.oidc_provider_arn},
                               {"RoleArn", profile.ram_role_arn},
                               {"OIDCToken", std::string(oidc_token)},
                               {"RoleSessionName", session_name(profile)},
                               {"DurationSeconds", duration(profile)}};
  if (!profile.policy.empty()) pairs.emplace_back("Policy", profile.policy);
  return openapi::form_body(pairs);
}

Expected<std::string, std::string> sts_host(const openapi::ProfileFields& profile, std::string_view domain) {
  if (!profile.sts_endpoint.empty()) {
    // The exchange is signed with the source AccessKey: it goes only to a
    // host of the provider's own API domain.
    const std::string suffix = "." + std::string(domain);
    if (!https::split_authority(profile.sts_endpoint) || !profile.sts_endpoint.ends_with(suffix) ||
        profile.sts_endpoint.size() == suffix.size()) {
      return unexpected(who(profile) + ": sts_endpoint " + text::quoted(profile.sts_endpoint) +
                        " is not a host under " + std::string(domain));
    }
    return profile.sts_endpoint;
  }
  if (!profile.sts_region.empty()) {
    if (!openapi::is_region(profile.sts_region)) {
      return unexpected(who(profile) + ": sts_region " + text::quoted(profile.sts_region) + " is not a region");
    }
    return std::string(openapi::STS.label) + "." + profile.sts_region + "." + std::string(domain);
  }
  return std::string(openapi::STS.label) + "." + std::string(domain);
}

Expected<std::string, std::string> sts_host_of(const openapi::ProfileFields& profile) {
  TRY_ASSIGN(const std::string domain, openapi::api_domain());
  return sts_host(profile, domain);
}

Expected<Resolved, std::string> from_sts_answer(const json::Value& answer, std::string_view action,
                                                const openapi::ProfileFields& profile) {
  const std::string source = std::string(action) + " for " + who(profile);
  if (!answer.is_object() || !answer.contains("Credentials")) {
    return unexpected(source + " answered without Credentials");
  }
  auto resolved = temporary_from(answer["Credentials"], source);
  if (!resolved) return resolved;
  resolved->account_id = role_account_id(profile.ram_role_arn);
  return resolved;
}

namespace {

// An STS exchange of `profile`: its host, action and version; the caller adds
// what it sends.
Expected<openapi::Request, std::string> sts_request(const openapi::ProfileFields& profile, std::string_view action) {
  TRY_ASSIGN(const std::string domain, openapi::api_domain());
  openapi::Request request;
  TRY_ASSIGN(request.host, sts_host(profile, domain));
  request.action = std::string(action);
  request.version = std::string(openapi::STS.version);
  request.answer_cap = https::CREDENTIALS_ANSWER_CAP;
  return request;
}

}  // namespace

Expected<Resolved, std::string> assume_role(const openapi::Credentials& source, const openapi::ProfileFields& profile) {
  if (profile.ram_role_arn.empty()) return unexpected(who(profile) + " has no ram_role_arn");
  TRY_ASSIGN(openapi::Request request, sts_request(profile, "AssumeRole"));
  request.query = assume_role_query(profile);
  auto answer = openapi::send(source, std::move(request));
  if (!answer) return unexpected("AssumeRole for " + who(profile) + ": " + answer.error().message);
  return from_sts_answer(*answer, "AssumeRole", profile);
}

Expected<Resolved, std::string> assume_role_with_oidc(const openapi::ProfileFields& profile) {
  for (const auto& [name, value] :
       {std::pair<const char*, const std::string*>{"oidc_provider_arn", &profile.oidc_provider_arn},
        {"oidc_token_file", &profile.oidc_token_file},
        {"ram_role_arn", &profile.ram_role_arn}}) {
    if (value->empty()) return unexpected(who(profile) + " has no " + name);
  }
  auto token = util::fs::read_text_file(profile.oidc_token_file, OIDC_TOKEN_CAP);
  if (!token)
    return unexpected(who(profile) + ": reading " + util::utf8::lossy(profile.oidc_token_file) + ": " + token.error());
  const std::string_view trimmed = util::utf8::trim(*token);
  if (trimmed.empty()) return unexpected(who(profile) + ": the OIDC token file is empty");
  TRY_ASSIGN(openapi::Request request, sts_request(profile, "AssumeRoleWithOIDC"));
  request.body = oidc_form(profile, trimmed);
  auto answer = openapi::send_unsigned_form(std::move(request));
  if (!answer) return unexpected("AssumeRoleWithOIDC for " + who(profile) + ": " + answer.error().message);
  return from_sts_answer(*answer, "AssumeRoleWithOIDC", profile);
}

}  // namespace credentials
