#include "credentials/ecs_metadata.hpp"

#include <algorithm>

#include "core/json/json.hpp"
#include "core/sys/env.hpp"
#include "core/text/text.hpp"
#include "core/util/fail.hpp"
#include "core/util/utf8.hpp"
#include "https/client.hpp"
#include "https/local_http.hpp"

namespace credentials {

namespace {

using Clock = std::chrono::steady_clock;

std::string who(const openapi::ProfileFields& profile) {
  return "profile " + text::quoted(profile.name) + " (EcsRamRole)";
}

// One request to the metadata service within what is left of the overall
// limit. The answer's body is returned, never quoted in a fault.
Result<std::string> fetch(const std::string& method, const std::string& url, https::Headers headers,
                          Clock::time_point end) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now());
  if (left.count() <= 0) return error_fail("no answer within the time limit");
  https::Request request;
  request.method = method;
  request.url = url;
  request.headers = std::move(headers);
  request.plain_http = https::PlainHttp::LocalOnly;
  request.connection = https::Connection::Shared;  // token, role name, credentials: one host
  request.connect_timeout = std::min<std::chrono::milliseconds>(METADATA_CONNECT_LIMIT, left);
  request.deadline = left;
  request.answer_cap = https::CREDENTIALS_ANSWER_CAP;
  auto response = https::send(request);
  if (!response) return error_fail(std::move(response).error());
  if (response->status != 200) {
    HttpFailure http;
    http.status = response->status;
    return error_fail(Fail::answer("HTTP " + std::to_string(response->status), std::move(http)));
  }
  if (response->body_error) return error_fail(std::move(*response->body_error));
  return std::move(response->body);
}

}  // namespace

Expected<std::string, std::string> metadata_base() {
  auto value = sys::env_text(METADATA_URL_VARIABLE);
  if (!value || value->empty()) return std::string(METADATA_URL);
  std::string base = *value;
  const bool has_path = base.find('/', std::string_view("http://").size()) != std::string::npos;
  if (!https::is_local_http_url(base) || has_path) {
    return unexpected(std::string(METADATA_URL_VARIABLE) + " " + text::quoted(base) +
                      " is not a plain-HTTP URL of this machine without a path");
  }
  return base;
}

bool is_role_name(std::string_view name) {
  if (name.empty() || name.find_first_not_of('.') == std::string_view::npos) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
           c == '-';
  });
}

std::string role_from_listing(std::string_view body) {
  const std::size_t nl = body.find('\n');
  return std::string(util::utf8::trim(body.substr(0, nl)));
}

Expected<Resolved, std::string> from_credentials_answer(std::string_view body, std::string_view source) {
  auto answer = json::parse(body);
  if (!answer) return unexpected(std::string(source) + " answered something that is not JSON");
  if (!answer->is_object()) return unexpected(std::string(source) + " did not answer with a JSON object");
  auto code = answer->find("Code");
  if (code == answer->end() || !code->is_string() || code->get_ref<const std::string&>() != "Success") {
    return unexpected(std::string(source) + " did not answer Code \"Success\"");
  }
  return temporary_from(*answer, source);
}

Expected<Resolved, std::string> from_metadata(const openapi::ProfileFields& profile) {
  auto base = metadata_base();
  if (!base) return unexpected(std::move(base).error());
  const auto end = Clock::now() + METADATA_OVERALL_LIMIT;
  auto token = fetch("PUT", *base + "/latest/api/token",
                     {{"X-aliyun-ecs-metadata-token-ttl-seconds", std::string(METADATA_TOKEN_TTL)}}, end);
  if (!token) {
    return unexpected(who(profile) + ": the instance metadata service at " + *base + " did not give a token (" +
                      token.error().message + ") \xE2\x80\x94 EcsRamRole works only on an ECS instance");
  }
  const std::string token_text(util::utf8::trim(*token));
  if (token_text.empty()) return unexpected(who(profile) + ": the instance metadata service gave an empty token");
  const https::Headers with_token = {{"X-aliyun-ecs-metadata-token", token_text}};

  std::string role = profile.ram_role_name;
  if (role.empty()) {
    auto listing = fetch("GET", *base + std::string(CREDENTIALS_PATH), with_token, end);
    if (!listing) {
      return unexpected(who(profile) + ": listing the instance's RAM role: " + listing.error().message +
                        (listing.error().is_status(404) ? " (no RAM role is attached to this instance)" : ""));
    }
    role = role_from_listing(*listing);
  }
  if (!is_role_name(role)) {
    return unexpected(who(profile) + ": " + text::quoted(role) + " is not a RAM role name");
  }
  auto body = fetch("GET", *base + std::string(CREDENTIALS_PATH) + role, with_token, end);
  if (!body)
    return unexpected(who(profile) + ": credentials of role " + text::quoted(role) + ": " + body.error().message);
  return from_credentials_answer(*body, "the instance metadata service");
}

}  // namespace credentials
