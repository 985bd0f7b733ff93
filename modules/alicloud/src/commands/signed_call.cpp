#include "commands/signed_call.hpp"

#include "openapi/endpoints.hpp"
#include "openapi/nonce.hpp"

namespace commands {

Result<json::Value> signed_call(const openapi::Credentials& credentials, std::string_view product,
                                std::string_view region, const std::optional<std::string>& account_id,
                                std::string_view method, std::string_view path, std::string_view action,
                                std::string_view version, const openapi::QueryPairs& query, std::string body,
                                openapi::Progress progress) {
  auto host = openapi::endpoint_for(product, region, account_id);
  if (!host) return error_fail(std::move(host).error());
  const std::string date = openapi::now_utc();
  auto nonce = openapi::new_nonce();
  if (!nonce) return error_fail(std::move(nonce).error());
  const auto request =
      openapi::sign_v3(credentials, method, *host, path, query, action, version, std::move(body), date, *nonce);
  auto answer = openapi::send_signed(request, progress);
  if (!answer) return error_fail(std::move(answer).error());
  return std::move(*answer);
}

}  // namespace commands
