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

// POST {base_url}/chat/completions with the target's bearer key; the reply
// as chat_reply makes it.
Expected<std::string, std::string> ask(const RequestTarget& target, const Question& question, ReplyForm form);

// The pure half of ask: the text to print (one line for Raw, the content
// text as is for Content), or "transport: …", "HTTP {status} from {host}:
// {first line}", "answer was not JSON: …", "no content in answer".
Expected<std::string, std::string> chat_reply(const Expected<https::Response, std::string>& outcome,
                                              std::string_view host_name, ReplyForm form);

}  // namespace modelservice
