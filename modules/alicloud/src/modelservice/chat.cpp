#include "modelservice/chat.hpp"

#include <chrono>

#include "https/outcome_error.hpp"
#include "json/json.hpp"
#include "modelservice/probe.hpp"
#include "text/text.hpp"

namespace modelservice {

using namespace std::chrono_literals;

std::string chat_body(const Question& question) {
  json::Value messages = json::Value::array();
  auto message = [](const char* role, const std::string& content) {
    json::Value m = json::Value::object();
    m["role"] = role;
    m["content"] = content;
    return m;
  };
  if (question.system) messages.push_back(message("system", *question.system));
  messages.push_back(message("user", question.prompt));
  json::Value body = json::Value::object();
  body["model"] = question.model;
  body["messages"] = std::move(messages);
  return json::compact(body);
}

Expected<std::string, std::string> chat_reply(const Expected<https::Response, std::string>& outcome,
                                              std::string_view host_name, ReplyForm form) {
  if (!outcome) return unexpected(https::transport_error(outcome.error()));
  if (https::is_error_answer(outcome->status)) {
    return unexpected(https::status_error(outcome->status, host_name, error_line(*outcome)));
  }
  auto answer = answer_json(*outcome);
  if (!answer) return unexpected(std::move(answer).error());
  if (form == ReplyForm::Raw) return json::compact(*answer);
  const json::Value* content = json::pointer(*answer, "/choices/0/message/content");
  if (!content || !content->is_string()) return unexpected(std::string("no content in answer"));
  return content->get<std::string>();
}

std::optional<std::string> early_stop(const Expected<https::Response, std::string>& outcome) {
  if (!outcome || https::is_error_answer(outcome->status)) return std::nullopt;
  auto answer = answer_json(*outcome);
  if (!answer) return std::nullopt;
  const json::Value* reason = json::pointer(*answer, "/choices/0/finish_reason");
  if (!reason || !reason->is_string()) return std::nullopt;
  const std::string& why = reason->get_ref<const std::string&>();
  if (why == "stop" || why == "tool_calls") return std::nullopt;
  std::string line = "the answer stopped early: finish_reason " + text::quoted(why);
  if (why == "length") line += " (the token limit)";
  if (why == "content_filter") line += " (the service's content filter)";
  return line;
}

Expected<Reply, std::string> ask(const RequestTarget& target, const Question& question, ReplyForm form) {
  https::Request request;
  request.method = "POST";
  request.url = base_url(*target.host) + "/chat/completions";
  request.headers = {{"Authorization", "Bearer " + target.key.key}, {"Content-Type", "application/json"}};
  // The request only views its body, which must live until it is sent.
  const std::string body = chat_body(question);
  request.body = body;
  request.connect_timeout = 10s;
  // A long answer may take minutes to write.
  request.deadline = 120s;
  request.answer_cap = https::CHAT_ANSWER_CAP;
  const auto outcome = https::without_secrets(https::send(request), {target.key.key});
  auto text = chat_reply(outcome, target.host->name, form);
  if (!text) return unexpected(std::move(text).error());
  return Reply{std::move(*text), early_stop(outcome)};
}

}  // namespace modelservice
