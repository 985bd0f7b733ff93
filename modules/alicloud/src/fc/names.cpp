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

}  // namespace fc
