#pragma once
// One chat completion: the question as sent and the answer as printed.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "https/client.hpp"
#include "modelservice/hosts.hpp"
#include "core/util/expected.hpp"

namespace modelservice {

// How much a prompt read from standard input ("chat MODEL -") may hold.
inline constexpr std::size_t STDIN_PROMPT_CAP = 1024 * 1024;

struct Question {
  std::string model;
  std::string prompt;
  std::optional<std::string> system;
};

// What of the answer is printed: its message text, or the whole answer.
enum class ReplyForm { Content, Raw };

// {"model":…,"messages":[{"role":"system",…}?,{"role":"user",…}]}
std::string chat_body(const Question& question);

// What ask returns: the text to print, and the warning to give when the
// answer was cut or filtered.
struct Reply {
  std::string text;
  std::optional<std::string> stopped_early;
};

// POST {base_url}/chat/completions with the target's bearer key; the reply
// as chat_reply makes it.
Expected<Reply, std::string> ask(const RequestTarget& target, const Question& question, ReplyForm form);

// "the answer stopped early: finish_reason \"length\" (the token limit)" for
// the first choice's finish_reason, with the meaning of "length" and
// "content_filter" and any other reason named as it comes; nothing for
// "stop", "tool_calls", null, an absent reason or an answer that is not JSON.
std::optional<std::string> early_stop(const Expected<https::Response, std::string>& outcome);

// The pure half of ask: the text to print (one line for Raw, the content
// text as is for Content), or "transport: …", "HTTP {status} from {host}:
// {first line}", "answer was not JSON: …", "no content in answer".
Expected<std::string, std::string> chat_reply(const Expected<https::Response, std::string>& outcome,
                                              std::string_view host_name, ReplyForm form);

}  // namespace modelservice
