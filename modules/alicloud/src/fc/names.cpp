#include "fc/names.hpp"

#include "core/text/text.hpp"

namespace fc {

namespace {
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

bool is_function_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_FUNCTION_NAME) return false;
  if (!is_letter(name.front()) && name.front() != '_') return false;
  for (char c : name) {
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

std::string bad_function_name(std::string_view name) {
  return "function name " + text::quoted(name) + " is not valid: use 1 to " + std::to_string(MAX_FUNCTION_NAME) +
         " letters, digits, \"_\" and \"-\", not beginning with a digit or \"-\"";
}

namespace {

// The log service's rule for a project (`underscore` false) or a store.
bool is_log_name(std::string_view name, bool underscore) {
  auto lower_or_digit = [](char c) { return (c >= 'a' && c <= 'z') || is_digit(c); };
  if (name.size() < 3 || name.size() > 63) return false;
  if (!lower_or_digit(name.front()) || !lower_or_digit(name.back())) return false;
  for (char c : name) {
    if (!lower_or_digit(c) && c != '-' && !(underscore && c == '_')) return false;
  }
  return true;
}

}  // namespace

std::optional<std::string> log_target_fault(std::string_view word) {
  const auto slash = word.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == word.size()) {
    return "--log wants PROJECT/LOGSTORE, got " + text::quoted(word);
  }
  const std::string_view project = word.substr(0, slash);
  const std::string_view store = word.substr(slash + 1);
  if (!is_log_name(project, false)) {
    return "--log: log project " + text::quoted(project) +
           " is not valid: use 3 to 63 lower-case letters, digits and \"-\", beginning and ending with a letter or "
           "digit";
  }
  if (!is_log_name(store, true)) {
    return "--log: logstore " + text::quoted(store) +
           " is not valid: use 3 to 63 lower-case letters, digits, \"-\" and \"_\", beginning and ending with a "
           "letter or digit";
  }
  return std::nullopt;
}

}  // namespace fc
