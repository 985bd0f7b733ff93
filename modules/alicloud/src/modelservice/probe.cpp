#include "modelservice/probe.hpp"

#include <chrono>

#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/utf8.hpp"
#include "https/outcome_error.hpp"

namespace modelservice {

using namespace std::chrono_literals;

std::string error_line(const https::Response& response) {
  if (response.body_error) return "";
  return text::terminal_safe(text::first_line(util::utf8::lossy(response.body)));
}

Expected<json::Value, std::string> answer_json(const https::Response& response) {
  if (response.body_error) return unexpected("answer was not JSON: " + *response.body_error);
  auto value = json::parse(response.body);
  if (!value) return unexpected("answer was not JSON: " + value.error());
  return std::move(value).value();
}

std::vector<std::string> model_ids(const json::Value& answer) {
  std::vector<std::string> ids;
  if (!answer.is_object()) return ids;
  auto data = answer.find("data");
  if (data == answer.end() || !data->is_array()) return ids;
  for (const auto& element : *data) {
    if (!element.is_object()) continue;
    auto id = element.find("id");
    if (id != element.end() && id->is_string()) ids.push_back(id->get<std::string>());
  }
  return ids;
}

Expected<std::vector<std::string>, std::string> read_model_list(const Expected<https::Response, std::string>& outcome) {
  if (!outcome) return unexpected(https::transport_error(outcome.error()));
  if (https::is_error_answer(outcome->status))
    return unexpected(https::status_error(outcome->status, error_line(*outcome)));
  auto answer = answer_json(*outcome);
  if (!answer) return unexpected(std::move(answer).error());
  return model_ids(*answer);
}

https::Request model_list_request(std::string_view base_url, std::string_view key) {
  sys::keep_secret(key);
  https::Request request;
  request.method = "GET";
  request.url = std::string(base_url) + "/models";
  request.headers = {{"Authorization", "Bearer " + std::string(key)}};
  request.connect_timeout = 10s;
  request.deadline = 15s;
  request.answer_cap = https::MODEL_LIST_ANSWER_CAP;
  return request;
}

Expected<std::vector<std::string>, std::string> probe_models(std::string_view base_url, std::string_view key) {
  return read_model_list(https::without_secrets(https::send(model_list_request(base_url, key)), {std::string(key)}));
}

}  // namespace modelservice
