#include "modelservice/answers.hpp"

#include "core/text/text.hpp"
#include "core/util/utf8.hpp"

namespace modelservice {

namespace {

// How much of a body that is not JSON is kept as the service's message.
constexpr std::size_t MESSAGE_CHARS = 2000;

std::string text_member(const json::Value& object, const char* name) {
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return "";
  return it->is_string() ? it->get<std::string>() : json::compact(*it);
}

}  // namespace

std::string error_line(const https::Response& response) {
  if (response.body_error) return "";
  return text::terminal_safe(text::first_line(util::utf8::lossy(response.body)));
}

HttpFailure answer_failure(const https::Response& response, std::string_view host) {
  HttpFailure out;
  out.status = response.status;
  out.host = std::string(host);
  if (!response.body_error) {
    const std::string body = util::utf8::lossy(response.body);
    auto document = json::parse(body);
    if (document && document->is_object()) {
      const json::Value* holder = &*document;
      if (auto it = document->find("error"); it != document->end() && it->is_object()) holder = &*it;
      out.code = text_member(*holder, "code");
      out.message = text_member(*holder, "message");
      out.request_id = text_member(*document, "request_id");
      if (out.request_id.empty()) out.request_id = text_member(*holder, "request_id");
    } else if (!document) {
      out.message = text::prefix_chars(body, MESSAGE_CHARS);
    }
  }
  if (out.request_id.empty() && response.request_id) out.request_id = *response.request_id;
  return out;
}

Expected<json::Value, std::string> answer_json(const https::Response& response) {
  if (response.body_error) return unexpected("answer was not JSON: " + *response.body_error);
  auto value = json::parse(response.body);
  if (!value) return unexpected("answer was not JSON: " + value.error());
  return std::move(value).value();
}

}  // namespace modelservice
