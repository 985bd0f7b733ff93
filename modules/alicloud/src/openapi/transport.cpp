#include "openapi/transport.hpp"

#include "https/outcome_error.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/utf8.hpp"

namespace openapi {

namespace {
constexpr std::size_t ERROR_BODY_CHARS = 600;
}

bool is_sendable_method(std::string_view method) {
  return method == "GET" || method == "PUT" || method == "POST" || method == "DELETE";
}

Expected<json::Value, std::string> read_answer(const Expected<https::Response, std::string>& outcome) {
  if (!outcome) return unexpected(https::transport_error(outcome.error()));
  const https::Response& response = *outcome;
  if (https::is_error_answer(response.status)) {
    std::string body = response.body_error ? std::string() : util::utf8::lossy(response.body);
    // Line feeds stay: a control-plane error is often a multi-line document.
    return unexpected(https::status_error(
        response.status, text::terminal_safe(text::prefix_chars(body, ERROR_BODY_CHARS), text::LineFeeds::Kept)));
  }
  if (response.body_error) return unexpected("reading body: " + *response.body_error);
  const std::string body = util::utf8::lossy(response.body);
  if (util::utf8::trim(body).empty()) return json::Value(nullptr);
  auto tree = json::parse(body);
  if (!tree) return unexpected("answer was not JSON: " + tree.error());
  return std::move(*tree);
}

Expected<https::Response, std::string> exchange(const SignedRequest& request, const https::BodySource* source,
                                                Progress progress, std::size_t answer_cap) {
  if (!is_sendable_method(request.method)) return unexpected("unsupported method " + request.method);
  https::Request out;
  out.method = request.method;
  out.url = request.url;
  out.headers = request.headers;
  if (source) {
    out.body_source = *source;
  } else {
    out.body = request.body;
  }
  out.progress = progress == Progress::Shown;
  out.answer_cap = answer_cap;
  out.connection = https::Connection::Shared;
  for (const auto& secret : request.carried_secrets) sys::keep_secret(secret);
  return https::without_secrets(https::send(out), request.carried_secrets);
}

namespace {
Expected<json::Value, std::string> send_with(const SignedRequest& request, const https::BodySource* source,
                                             Progress progress, std::size_t answer_cap) {
  // Refused before anything is sent, and named as such rather than as a
  // transport failure.
  if (!is_sendable_method(request.method)) return unexpected("unsupported method " + request.method);
  return read_answer(exchange(request, source, progress, answer_cap));
}
}  // namespace

Expected<json::Value, std::string> send_signed(const SignedRequest& request, Progress progress,
                                               std::size_t answer_cap) {
  return send_with(request, nullptr, progress, answer_cap);
}

Expected<json::Value, std::string> send_signed(const SignedRequest& request, const https::BodySource& body,
                                               Progress progress, std::size_t answer_cap) {
  return send_with(request, &body, progress, answer_cap);
}

}  // namespace openapi
