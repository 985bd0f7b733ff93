#include "credentials/credentials_uri.hpp"

#include <chrono>

#include "core/text/text.hpp"
#include "credentials/ecs_metadata.hpp"
#include "https/client.hpp"
#include "https/local_http.hpp"

namespace credentials {

bool is_credentials_uri(std::string_view uri) {
  for (char c : uri) {
    const auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F) return false;
  }
  if (uri.starts_with("https://")) return uri.size() > 8;
  // The metadata address is allowed plain HTTP for EcsRamRole only.
  return https::is_local_http_url(uri) && !uri.starts_with("http://100.100.100.200");
}

Expected<Resolved, std::string> from_credentials_uri(const openapi::ProfileFields& profile) {
  const std::string who = "profile " + text::quoted(profile.name) + " (CredentialsURI)";
  if (profile.credentials_uri.empty()) return unexpected(who + " has no credentials_uri");
  if (!is_credentials_uri(profile.credentials_uri)) {
    return unexpected(who +
                      ": credentials_uri must be https, or plain http to this machine (127.0.0.1, localhost, [::1])");
  }
  https::Request request;
  request.method = "GET";
  request.url = profile.credentials_uri;
  request.plain_http = https::PlainHttp::LocalOnly;
  request.answer_cap = https::CREDENTIALS_ANSWER_CAP;
  if (profile.credentials_uri.starts_with("http://")) {
    request.connect_timeout = METADATA_CONNECT_LIMIT;
    request.deadline = METADATA_OVERALL_LIMIT;
  }
  auto response = https::send(request);
  if (!response) return unexpected(who + ": " + response.error());
  // The body is not quoted: a server may put credentials even in an error.
  if (response->status != 200)
    return unexpected(who + ": the server answered HTTP " + std::to_string(response->status));
  if (response->body_error) return unexpected(who + ": " + *response->body_error);
  return from_credentials_answer(response->body, "the credentials server of " + who);
}

}  // namespace credentials
