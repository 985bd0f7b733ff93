#include "openapi/transport.hpp"

#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/utf8.hpp"
#include "https/outcome_error.hpp"

namespace openapi {

namespace {
constexpr std::size_t ERROR_BODY_CHARS = 600;
}

bool is_sendable_method(std::string_view method) {
  return method == "GET" || method == "PUT" || method == "POST" || method == "DELETE";
}

namespace {
// A member of the error document that is a string, or nothing.
std::string text_member(const json::Value& document, const char* name) {
  auto it = document.find(name);
  return it != document.end() && it->is_string() ? it->get<std::string>() : std::string();
}
}  // namespace

HttpFailure answer_failure(const https::Response& response) {
  HttpFailure out;
  out.status = response.status;
  // A body cut short is not the service's word: only its status is.
  if (!response.body_error) {
    const std::string body = util::utf8::lossy(response.body);
    auto document = json::parse(body);
    if (document && document->is_object()) {
      // Function Compute's older answers name them errorCode and errorMessage.
      out.code = text_member(*document, "Code");
      if (out.code.empty()) out.code = text_member(*document, "errorCode");
      out.message = text_member(*document, "Message");
      if (out.message.empty()) out.message = text_member(*document, "errorMessage");
      out.request_id = text_member(*document, "RequestId");
    } else if (!document) {
      // A gateway's page rather than the service's document: its text is
      // all the service said.
      out.message = text::prefix_chars(body, ERROR_BODY_CHARS);
    }
  }
  if (out.request_id.empty() && response.request_id) out.request_id = *response.request_id;
  return out;
}

Result<json::Value> read_answer(const Expected<https::Response, std::string>& outcome) {
  if (!outcome) return error_fail(https::transport_error(outcome.error()));
  const https::Response& response = *outcome;
  if (https::is_error_answer(response.status)) {
    std::string body = response.body_error ? std::string() : util::utf8::lossy(response.body);
    // Line feeds stay: a control-plane error is often a multi-line document.
    return error_fail(Fail::answer(
        https::status_error(response.status,
                            text::terminal_safe(text::prefix_chars(body, ERROR_BODY_CHARS), text::LineFeeds::Kept)),
        answer_failure(response)));
  }
  if (response.body_error) return error_fail("reading body: " + *response.body_error);
  const std::string body = util::utf8::lossy(response.body);
  if (util::utf8::trim(body).empty()) return json::Value(nullptr);
  auto tree = json::parse(body);
  if (!tree) return error_fail("answer was not JSON: " + tree.error());
  return std::move(*tree);
}

Expected<https::Response, std::string> exchange(const SignedRequest& request, const https::BodySource* source,
                                                Progress progress, std::size_t answer_cap,
                                                const std::vector<std::string>& answer_headers) {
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
  out.answer_headers = answer_headers;
  for (const auto& secret : request.carried_secrets) sys::keep_secret(secret);
  return https::without_secrets(https::send(out), request.carried_secrets);
}

namespace {
Result<json::Value> send_with(const SignedRequest& request, const https::BodySource* source, Progress progress,
                              std::size_t answer_cap) {
  // Refused before anything is sent, and named as such rather than as a
  // transport failure.
  if (!is_sendable_method(request.method)) return error_fail("unsupported method " + request.method);
  return read_answer(exchange(request, source, progress, answer_cap));
}
}  // namespace

Result<json::Value> send_signed(const SignedRequest& request, Progress progress, std::size_t answer_cap) {
  return send_with(request, nullptr, progress, answer_cap);
}

Result<json::Value> send_signed(const SignedRequest& request, const https::BodySource& body, Progress progress,
                                std::size_t answer_cap) {
  return send_with(request, &body, progress, answer_cap);
}

}  // namespace openapi
