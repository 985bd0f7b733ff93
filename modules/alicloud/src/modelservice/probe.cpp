#include "modelservice/probe.hpp"

#include <chrono>

#include "core/sys/io.hpp"
#include "https/outcome_error.hpp"
#include "modelservice/answers.hpp"

namespace modelservice {

using namespace std::chrono_literals;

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

Result<std::vector<std::string>> read_model_list(const Expected<https::Response, std::string>& outcome,
                                                 std::string_view host) {
  if (!outcome) return error_fail(https::transport_error(outcome.error()));
  if (https::is_error_answer(outcome->status)) {
    return error_fail(
        Fail::answer(https::status_error(outcome->status, error_line(*outcome)), answer_failure(*outcome, host)));
  }
  auto answer = answer_json(*outcome);
  if (!answer) return error_fail(std::move(answer).error());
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

Result<std::vector<std::string>> probe_models(std::string_view base_url, std::string_view key, std::string_view host) {
  return read_model_list(https::without_secrets(https::send(model_list_request(base_url, key)), {std::string(key)}),
                         host);
}

}  // namespace modelservice
