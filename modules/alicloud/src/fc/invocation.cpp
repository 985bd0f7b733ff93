#include "fc/invocation.hpp"

#include "core/text/text.hpp"
#include "fc/requests.hpp"

namespace fc {

namespace {
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (is_digit(c)) return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

bool is_task_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_TASK_ID) return false;
  if (!is_letter(id.front()) && id.front() != '_') return false;
  for (char c : id) {
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

std::string bad_task_id(std::string_view id) {
  return "task id " + text::quoted(id) + " is not valid: use 1 to " + std::to_string(MAX_TASK_ID) +
         " letters, digits, \"_\" and \"-\", beginning with a letter or \"_\"";
}

openapi::Request invoke_request(const std::string& name, const Invocation& invocation, std::string event) {
  openapi::Request out = requests::invoke(name);
  if (invocation.qualifier) out.query.emplace_back("qualifier", *invocation.qualifier);
  out.unsigned_headers.emplace_back("x-fc-invocation-type", invocation.async ? "Async" : "Sync");
  if (invocation.log_tail) out.unsigned_headers.emplace_back("x-fc-log-type", "Tail");
  if (invocation.task_id) out.unsigned_headers.emplace_back("x-fc-async-task-id", *invocation.task_id);
  // The runtime hands the event on as it came, declared as bytes.
  out.content_type = "application/octet-stream";
  out.body = std::move(event);
  out.answer_headers = {std::string(ERROR_TYPE_HEADER), std::string(LOG_RESULT_HEADER), std::string(REQUEST_ID_HEADER)};
  return out;
}

std::optional<std::string> header_of(const std::vector<std::pair<std::string, std::string>>& headers,
                                     std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (key == name) return value;
  }
  return std::nullopt;
}

std::optional<std::string> base64_decoded(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  if (text.size() % 4 == 1) return std::nullopt;
  std::string out;
  out.reserve(text.size() * 3 / 4);
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    const int value = base64_value(c);
    if (value < 0) return std::nullopt;
    bits = (bits << 6) | static_cast<unsigned>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out.push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return out;
}

}  // namespace fc
