#include "openapi/request.hpp"

#include "lazy/library.hpp"

#include "https/url.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/nonce.hpp"
#include "text/text.hpp"

namespace openapi {

namespace {

// Where and when a request goes: what every request needs besides itself.
struct Stamp {
  std::string host;
  std::string date;
  std::string nonce;
};

Expected<Stamp, std::string> stamp(const Request& request) {
  Stamp out;
  if (request.host) {
    out.host = *request.host;
  } else {
    TRY_ASSIGN(out.host, endpoint_for(request.product, request.region, request.account_id));
  }
  out.date = now_utc();
  TRY_ASSIGN(out.nonce, new_nonce());
  return out;
}

}  // namespace

Expected<json::Value, std::string> send(const Credentials& credentials, Request request, Progress progress) {
  // Signing needs libcrypto: without it the request fails, not the process.
  if (auto ready = lazy::crypto_ready(); !ready) return unexpected(std::move(ready).error());
  TRY_ASSIGN(const Stamp at, stamp(request));
  if (request.streamed) {
    const https::BodySource& source = *request.streamed->source;
    const auto signed_request =
        sign_v3(credentials, request.method, at.host, request.path, request.query, request.action, request.version,
                BodyDigest{request.streamed->sha256_hex, source.size}, at.date, at.nonce);
    return send_signed(signed_request, source, progress, request.answer_cap);
  }
  const auto signed_request = sign_v3(credentials, request.method, at.host, request.path, request.query,
                                      request.action, request.version, std::move(request.body), at.date, at.nonce);
  return send_signed(signed_request, progress, request.answer_cap);
}

Expected<json::Value, std::string> send_unsigned_form(Request request) {
  TRY_ASSIGN(const Stamp at, stamp(request));
  const auto authority = https::split_authority(at.host);
  if (!authority) return unexpected("host " + text::quoted(at.host) + " is not a host name");
  https::Request out;
  out.method = request.method;
  out.url = https::https_url({authority->host, authority->port, request.path, ""});
  out.headers = {{"x-acs-action", request.action},
                 {"x-acs-version", request.version},
                 {"x-acs-date", at.date},
                 {"x-acs-signature-nonce", at.nonce},
                 {"Content-Type", "application/x-www-form-urlencoded"}};
  out.body = std::move(request.body);
  out.connection = https::Connection::Shared;
  out.answer_cap = request.answer_cap;
  return read_answer(https::send(out));
}

}  // namespace openapi
