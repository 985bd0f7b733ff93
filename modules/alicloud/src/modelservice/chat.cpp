#include "modelservice/chat.hpp"

#include <chrono>

#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "https/outcome_error.hpp"
#include "modelservice/answers.hpp"

namespace modelservice {

using namespace std::chrono_literals;

std::string chat_body(const Question& question, Delivery delivery) {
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
  std::string text = json::compact(body);
  // The temperature goes out as the user wrote it ("0.70" stays "0.70"), so
  // the further members are written as text after the object's own.
  std::string more;
  if (question.max_tokens) more += ",\"max_tokens\":" + std::to_string(*question.max_tokens);
  if (question.temperature) more += ",\"temperature\":" + *question.temperature;
  if (question.thinking)
    more += question.thinking == Thinking::On ? ",\"enable_thinking\":true" : ",\"enable_thinking\":false";
  if (delivery == Delivery::Streamed) more += R"(,"stream":true,"stream_options":{"include_usage":true})";
  text.insert(text.size() - 1, more);
  return text;
}

std::string usage_line(const std::optional<json::Value>& usage) {
  auto count = [&](const char* name) -> std::optional<std::string> {
    if (!usage || !usage->is_object()) return std::nullopt;
    auto it = usage->find(name);
    if (it == usage->end() || !it->is_number_unsigned()) return std::nullopt;
    return std::to_string(it->get<std::uint64_t>());
  };
  auto prompt = count("prompt_tokens");
  auto completion = count("completion_tokens");
  auto total = count("total_tokens");
  if (!prompt || !completion || !total) return "tokens: not reported";
  return "tokens: prompt " + *prompt + ", completion " + *completion + ", total " + *total;
}

Result<Reply> chat_reply(const Expected<https::Response, std::string>& outcome, std::string_view host_name,
                         ReplyForm form) {
  if (!outcome) return error_fail(https::transport_error(outcome.error()));
  if (https::is_error_answer(outcome->status)) {
    return error_fail(Fail::answer(https::status_error(outcome->status, host_name, error_line(*outcome)),
                                   answer_failure(*outcome, host_name)));
  }
  auto answer = answer_json(*outcome);
  if (!answer) return error_fail(std::move(answer).error());
  Reply reply;
  if (auto it = answer->find("usage"); answer->is_object() && it != answer->end()) reply.usage = *it;
  if (form == ReplyForm::Raw) {
    reply.text = json::compact(*answer);
    return reply;
  }
  const json::Value* content = json::pointer(*answer, "/choices/0/message/content");
  if (!content || !content->is_string()) return error_fail("no content in answer");
  reply.text = content->get<std::string>();
  return reply;
}

std::optional<std::string> early_stop_reason(std::string_view why) {
  if (why == "stop" || why == "tool_calls") return std::nullopt;
  std::string line = "the answer stopped early: finish_reason " + text::quoted(text::bounded(why));
  if (why == "length") line += " (the token limit)";
  if (why == "content_filter") line += " (the service's content filter)";
  return line;
}

std::optional<std::string> early_stop(const Expected<https::Response, std::string>& outcome) {
  if (!outcome || https::is_error_answer(outcome->status)) return std::nullopt;
  auto answer = answer_json(*outcome);
  if (!answer) return std::nullopt;
  const json::Value* reason = json::pointer(*answer, "/choices/0/finish_reason");
  if (!reason || !reason->is_string()) return std::nullopt;
  return early_stop_reason(reason->get_ref<const std::string&>());
}

Result<Reply> ask(const RequestTarget& target, const Question& question, ReplyForm form) {
  sys::keep_secret(target.key.key);
  https::Request request;
  request.method = "POST";
  request.url = target.base_url + "/chat/completions";
  request.headers = {{"Authorization", "Bearer " + target.key.key}, {"Content-Type", "application/json"}};
  // The request only views its body, which must live until it is sent.
  const std::string body = chat_body(question);
  request.body = body;
  request.connect_timeout = 10s;
  // A long answer may take minutes to write.
  request.deadline = 120s;
  request.answer_cap = https::CHAT_ANSWER_CAP;
  const auto outcome = https::without_secrets(https::send(request), {target.key.key});
  TRY_ASSIGN(auto reply, chat_reply(outcome, target.host, form));
  reply.stopped_early = early_stop(outcome);
  return reply;
}

}  // namespace modelservice
