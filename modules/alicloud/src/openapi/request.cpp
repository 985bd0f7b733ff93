#include "openapi/request.hpp"

#include "lazy/library.hpp"

#include "core/sys/clock.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "https/url.hpp"
#include "openapi/endpoints.hpp"
#include "openapi/nonce.hpp"
#include "openapi/retry.hpp"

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

// The failure of a request named by what it asked and where.
Result<json::Value> named(Result<json::Value> answer, const Request& request, const std::string& host) {
  if (!answer && answer.error().http) {
    answer.error().http->action = request.action;
    answer.error().http->host = host;
  }
  return answer;
}

// The retry headers of attempt `attempt` (1 for the first re-send) after a
// wait of `wait_ms`.
ExtraHeaders retry_headers(unsigned attempt, std::int64_t wait_ms) {
  return {{"x-acs-retry-attempts", std::to_string(attempt)}, {"x-acs-retry-delay", std::to_string(wait_ms)}};
}

}  // namespace

namespace {

// What the attempts of one request came to: the last outcome, and the host
// it went to.
struct Attempted {
  Expected<https::Response, std::string> outcome = unexpected(std::string());
  std::string host;
};

Result<Attempted> attempts(const Credentials& credentials, Request& request, Progress progress) {
  // Signing needs libcrypto: without it the request fails, not the process.
  if (auto ready = lazy::crypto_ready(); !ready) return error_fail(std::move(ready).error());
  // A held body is hashed once and lent to each attempt, never copied.
  const BodyDigest digest =
      request.streamed ? BodyDigest{request.streamed->sha256_hex, request.streamed->source->size, request.content_type}
                       : BodyDigest{hex_sha256(request.body), request.body.size(), request.content_type};
  // Read only when an answer asks for a retry: most commands never see one.
  std::optional<RetrySettings> settings;
  ExtraHeaders extra;
  for (unsigned attempt = 0;; ++attempt) {
    // Every attempt is a new request: its own date, nonce and signature.
    auto stamped = stamp(request);
    if (!stamped) return error_fail(std::move(stamped).error());
    const Stamp& at = *stamped;
    if (!is_sendable_method(request.method)) return error_fail("unsupported method " + request.method);
    SignedRequest signed_request = sign_v3(credentials, request.method, at.host, request.path, request.query,
                                           request.action, request.version, digest, at.date, at.nonce, extra);
    signed_request.headers.insert(signed_request.headers.end(), request.unsigned_headers.begin(),
                                  request.unsigned_headers.end());
    Expected<https::Response, std::string> outcome = unexpected(std::string());
    if (request.streamed) {
      if (attempt != 0) request.streamed->rewind();
      outcome =
          exchange(signed_request, request.streamed->source, progress, request.answer_cap, request.answer_headers);
    } else {
      signed_request.body = std::move(request.body);
      outcome = exchange(signed_request, nullptr, progress, request.answer_cap, request.answer_headers);
      request.body = std::move(signed_request.body);
    }
    if (outcome && outcome->retry_after && https::is_error_answer(outcome->status)) {
      if (!settings) settings = retry_settings();
      const auto wait = throttle_wait(*outcome, *settings);
      const bool can_resend = !request.streamed || request.streamed->rewind;
      if (wait && can_resend && attempt < settings->max_attempts) {
        sys::err(throttle_notice(*wait, attempt + 1, settings->max_attempts) + "\n");
        sys::sleep_for(std::chrono::milliseconds(*wait));
        extra = retry_headers(attempt + 1, *wait);
        continue;
      }
    }
    return Attempted{std::move(outcome), at.host};
  }
}

// The answer read as send reads it, its failure named.
Result<json::Value> read_named(const Attempted& done, const Request& request) {
  auto answer = read_answer(done.outcome);
  // A slip in a region name shows first as a host that does not resolve.
  if (!done.outcome && https::is_unresolved_host(done.outcome.error())) {
    return error_fail(std::move(answer).error().message + unknown_region_hint(done.host, request.region));
  }
  return named(std::move(answer), request, done.host);
}

}  // namespace

Result<json::Value> send(const Credentials& credentials, Request request, Progress progress) {
  TRY_ASSIGN(const Attempted done, attempts(credentials, request, progress));
  return read_named(done, request);
}

Result<RawAnswer> send_raw(const Credentials& credentials, Request request, Progress progress) {
  TRY_ASSIGN(Attempted done, attempts(credentials, request, progress));
  if (!done.outcome || https::is_error_answer(done.outcome->status) || done.outcome->body_error) {
    auto failed = read_named(done, request);
    if (!failed) return unexpected(std::move(failed).error());
    return error_fail("the answer could not be read");
  }
  https::Response& response = *done.outcome;
  return RawAnswer{response.status, std::move(response.body), std::move(response.answer_headers),
                   std::move(response.request_id)};
}

Result<json::Value> send_unsigned_form(Request request) {
  auto stamped = stamp(request);
  if (!stamped) return error_fail(std::move(stamped).error());
  const Stamp& at = *stamped;
  const auto authority = https::split_authority(at.host);
  if (!authority) return error_fail("host " + text::quoted(at.host) + " is not a host name");
  https::Request out;
  out.method = request.method;
  out.url = https::https_url({authority->host, authority->port, request.path, ""});
  out.headers = {{"x-acs-action", request.action},
                 {"x-acs-version", request.version},
                 {"x-acs-date", at.date},
                 {"x-acs-signature-nonce", at.nonce},
                 {"Content-Type", std::string(FORM_BODY)}};
  out.body = std::move(request.body);
  out.connection = https::Connection::Shared;
  out.answer_cap = request.answer_cap;
  return named(read_answer(https::send(out)), request, at.host);
}

}  // namespace openapi
