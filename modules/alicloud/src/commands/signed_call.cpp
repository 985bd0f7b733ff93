#include "commands/signed_call.hpp"

#include "openapi/endpoints.hpp"
#include "openapi/nonce.hpp"

namespace commands {

namespace {

// Where and when a request goes: what every signature needs besides the
// request itself.
struct Stamp {
  std::string host;
  std::string date;
  std::string nonce;
};

Result<Stamp> stamp(std::string_view product, std::string_view region, const std::optional<std::string>& account_id) {
  auto host = openapi::endpoint_for(product, region, account_id);
  if (!host) return error_fail(std::move(host).error());
  std::string date = openapi::now_utc();
  auto nonce = openapi::new_nonce();
  if (!nonce) return error_fail(std::move(nonce).error());
  return Stamp{std::move(*host), std::move(date), std::move(*nonce)};
}

Result<json::Value> answer_of(Expected<json::Value, std::string> answer) {
  if (!answer) return error_fail(std::move(answer).error());
  return std::move(*answer);
}

}  // namespace

Result<json::Value> signed_call(const openapi::Credentials& credentials, std::string_view product,
                                std::string_view region, const std::optional<std::string>& account_id,
                                std::string_view method, std::string_view path, std::string_view action,
                                std::string_view version, const openapi::QueryPairs& query, std::string body,
                                openapi::Progress progress) {
  auto s = stamp(product, region, account_id);
  if (!s) return unexpected(std::move(s).error());
  const auto request =
      openapi::sign_v3(credentials, method, s->host, path, query, action, version, std::move(body), s->date, s->nonce);
  return answer_of(openapi::send_signed(request, progress));
}

Result<json::Value> signed_call(const openapi::Credentials& credentials, std::string_view product,
                                std::string_view region, const std::optional<std::string>& account_id,
                                std::string_view method, std::string_view path, std::string_view action,
                                std::string_view version, const openapi::QueryPairs& query,
                                const std::string& body_sha256_hex, const https::BodySource& body,
                                openapi::Progress progress) {
  auto s = stamp(product, region, account_id);
  if (!s) return unexpected(std::move(s).error());
  const auto request =
      openapi::sign_v3(credentials, method, s->host, path, query, action, version,
                       openapi::BodyDigest{body_sha256_hex, body.size}, s->date, s->nonce);
  return answer_of(openapi::send_signed(request, body, progress));
}

}  // namespace commands
