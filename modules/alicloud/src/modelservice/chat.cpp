#include "modelservice/chat.hpp"

#include <chrono>

#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "https/outcome_error.hpp"
#include "modelservice/probe.hpp"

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

std::string stream_hint(long status, std::string_view body) {
  if (status != 400) return "";
  // The service's words for both refusals (its English and its Chinese
  // message for the thinking rule).
  if (body.find("only support stream mode") != std::string_view::npos) {
    return " \xE2\x80\x94 this model answers only with --stream";
  }
  if (body.find("enable_thinking must be set to false for non-streaming calls") != std::string_view::npos ||
      body.find("enable_thinking\xE5\xBF\x85\xE9\xA1\xBB\xE8\xAE\xBE\xE7\xBD\xAE\xE4\xB8\xBA"
                "false") != std::string_view::npos) {
    return " \xE2\x80\x94 add --stream, or --thinking off";
  }
  return "";
}

std::string model_hint(const RequestTarget& target, std::string_view body) {
  if (body.find("model_not_found") == std::string_view::npos) return "";
  const std::string host = text::terminal_safe(target.host);
  if (target.other_hosts.empty()) return " \xE2\x80\x94 `models --host " + host + "` lists the models of host " + host;
  std::string others;
  for (const auto& name : target.other_hosts) others += (others.empty() ? "" : ", ") + text::terminal_safe(name);
  return " \xE2\x80\x94 `models --host H` lists a host's models; account " + text::quoted(target.account) +
         " also binds " + others;
}

Expected<Reply, std::string> chat_reply(const Expected<https::Response, std::string>& outcome,
                                        std::string_view host_name, ReplyForm form) {
  if (!outcome) return unexpected(https::transport_error(outcome.error()));
  if (https::is_error_answer(outcome->status)) {
    return unexpected(https::status_error(outcome->status, host_name, error_line(*outcome)) +
                      stream_hint(outcome->status, outcome->body));
  }
  auto answer = answer_json(*outcome);
  if (!answer) return unexpected(std::move(answer).error());
  Reply reply;
  if (auto it = answer->find("usage"); answer->is_object() && it != answer->end()) reply.usage = *it;
  if (form == ReplyForm::Raw) {
    reply.text = json::compact(*answer);
    return reply;
  }
  const json::Value* content = json::pointer(*answer, "/choices/0/message/content");
  if (!content || !content->is_string()) return unexpected(std::string("no content in answer"));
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

Expected<Reply, std::string> ask(const RequestTarget& target, const Question& question, ReplyForm form) {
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
  auto reply = chat_reply(outcome, target.host, form);
  if (!reply) {
    if (outcome && https::is_error_answer(outcome->status))
      return unexpected(reply.error() + model_hint(target, outcome->body));
    return unexpected(std::move(reply).error());
  }
  reply->stopped_early = early_stop(outcome);
  return reply;
}

}  // namespace modelservice
