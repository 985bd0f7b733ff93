#include "logs/query.hpp"

#include "core/text/text.hpp"

namespace logs {

std::optional<std::string> check_request_id(std::string_view id) {
  bool ok = !id.empty() && id.size() <= 128;
  for (char c : id) {
    ok = ok && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-');
  }
  if (ok) return std::nullopt;
  return "--request-id wants a request id (letters, digits and \"-\"), got " + text::quoted(id);
}

std::optional<std::string> check_grep(std::string_view text) {
  if (text.empty()) return std::string("--grep wants a text to look for, got an empty one");
  for (char c : text) {
    const auto b = static_cast<unsigned char>(c);
    // Quoting in a search statement has no escape the service documents.
    if (c == '"' || c == '\\') return "--grep cannot hold a double quote or a backslash, got " + text::quoted(text);
    if (b < 0x20 || b == 0x7F) return "--grep cannot hold a control character, got " + text::quoted(text);
  }
  return std::nullopt;
}

namespace {

std::string topic_of(std::string_view function) { return "__topic__: \"FCLogs:" + std::string(function) + "\""; }

std::string request_id_of(std::string_view id) { return "requestId: \"" + std::string(id) + "\""; }

}  // namespace

std::string records_query(std::string_view function, const Filters& filters,
                          const std::vector<std::string>& invocations) {
  std::string out = topic_of(function);
  if (filters.request_id) out += " and " + request_id_of(*filters.request_id);
  if (!invocations.empty()) {
    out += " and (";
    for (std::size_t i = 0; i < invocations.size(); ++i) {
      if (i != 0) out += " or ";
      out += request_id_of(invocations[i]);
    }
    out += ")";
  }
  // A phrase search: the words in this order, not any one of them.
  if (filters.grep) out += " and #\"" + *filters.grep + "\"";
  return out;
}

std::string failed_invocations_query(std::string_view function, const Filters& filters) {
  std::string out = "functionName: \"" + std::string(function) + "\" and hasFunctionError: true";
  if (filters.request_id) out += " and " + request_id_of(*filters.request_id);
  return out;
}

}  // namespace logs
