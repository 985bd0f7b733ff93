#pragma once
// One chat completion: the question as sent and the answer as printed.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"
#include "core/util/fail.hpp"
#include "https/client.hpp"
#include "modelservice/hosts.hpp"

namespace modelservice {

// How much a prompt read from standard input ("chat MODEL -") may hold.
inline constexpr std::size_t STDIN_PROMPT_CAP = 1024 * 1024;

enum class Thinking { On, Off };

struct Question {
  std::string model;
  std::string prompt;
  std::optional<std::string> system;
  // Each is sent only when given, after the members above.
  std::optional<std::uint32_t> max_tokens;
  std::optional<std::string> temperature;  // a checked decimal, sent as written
  std::optional<Thinking> thinking;
};

// What of the answer is printed: its message text, or the whole answer.
enum class ReplyForm { Content, Raw };

// Whether the answer is asked for whole or as events while it is written.
enum class Delivery { Whole, Streamed };

// {"model":…,"messages":[{"role":"system",…}?,{"role":"user",…}]}, then
// "max_tokens", "temperature", "enable_thinking" when given, then for a
// streamed answer "stream":true,"stream_options":{"include_usage":true}.
std::string chat_body(const Question& question, Delivery delivery = Delivery::Whole);

struct Reply {
  std::string text;  // what is printed: one line for Raw, the content as is
  // The answer's "usage" member, when it has one.
  std::optional<json::Value> usage;
  // The warning to give when the answer was cut or filtered.
  std::optional<std::string> stopped_early;
};

// "tokens: prompt 5, completion 4, total 9", or "tokens: not reported" when
// the answer has no usage or a count is missing.
std::string usage_line(const std::optional<json::Value>& usage);

// POST {base_url}/chat/completions with the target's bearer key; the reply
// as chat_reply makes it.
Result<Reply> ask(const RequestTarget& target, const Question& question, ReplyForm form);

// "the answer stopped early: finish_reason \"length\" (the token limit)" for
// the first choice's finish_reason, with the meaning of "length" and
// "content_filter" and any other reason named as it comes; nothing for
// "stop", "tool_calls", null, an absent reason or an answer that is not JSON.
std::optional<std::string> early_stop(const Expected<https::Response, std::string>& outcome);
// The same text for a finish_reason already read (a streamed answer's last
// choice chunk).
std::optional<std::string> early_stop_reason(std::string_view why);

// The pure half of ask: the reply, or "transport: …", "HTTP {status} from
// {host}: {first line}" (with the answer's facts, for the caller's hints),
// "answer was not JSON: …", "no content in answer".
Result<Reply> chat_reply(const Expected<https::Response, std::string>& outcome, std::string_view host_name,
                         ReplyForm form);

}  // namespace modelservice
