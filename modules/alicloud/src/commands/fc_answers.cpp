// Reading Function Compute's answers: the listing of functions, its pages,
// a trigger's URL. Nothing here sends or prints, so the fuzz target of the
// answers links it alone.
#include "commands/fc.hpp"

#include <set>

#include "fc/api.hpp"
#include "core/text/text.hpp"

namespace commands {

namespace {

std::string function_line(const json::Value& function) {
  std::string memory;
  if (function.is_object()) {
    auto it = function.find("memorySize");
    if (it != function.end()) memory = json::compact(*it);
  }
  // Every field is the server's text: none may drive the terminal.
  using fc::string_or;
  using text::terminal_safe;
  return text::pad_right(terminal_safe(string_or(function, "functionName", "?")), 28) + " " +
         text::pad_right(terminal_safe(string_or(function, "runtime", "?")), 18) + " " +
         text::pad_left(terminal_safe(memory), 6) + " MB  created " +
         terminal_safe(string_or(function, "createdTime", "?")) + "\n";
}

}  // namespace

void hide_environment(json::Value& function) {
  if (!function.is_object()) return;
  auto it = function.find("environmentVariables");
  if (it == function.end() || it->is_null()) return;
  if (!it->is_object()) {
    *it = std::string(HIDDEN_VALUE);
    return;
  }
  for (auto& [key, value] : it->items()) value = std::string(HIDDEN_VALUE);
}

Result<json::Value> all_function_pages(const FunctionPageFetch& fetch, std::size_t max_pages) {
  json::Value functions = json::Value::array();
  std::set<std::string> followed;
  std::optional<std::string> token;
  for (std::size_t page = 1;; ++page) {
    if (page > max_pages) {
      return error_fail("ListFunctions still had a nextToken after " + std::to_string(max_pages) + " pages");
    }
    auto answer = fetch(token);
    if (!answer) return unexpected(std::move(answer).error());
    if (answer->is_object()) {
      auto it = answer->find("functions");
      if (it != answer->end() && it->is_array()) {
        for (auto& function : *it) {
          hide_environment(function);
          functions.push_back(std::move(function));
        }
      }
    }
    const json::Value* next = answer->is_object() ? json::pointer(*answer, "/nextToken") : nullptr;
    if (!next || next->is_null() || (next->is_string() && next->get_ref<const std::string&>().empty())) break;
    if (!next->is_string()) {
      return error_fail("ListFunctions page " + std::to_string(page) + " has a nextToken that is not text");
    }
    // A token seen before would send the same pages round for ever.
    if (!followed.insert(next->get<std::string>()).second) {
      return error_fail("ListFunctions page " + std::to_string(page) + " repeats the earlier nextToken " +
                        text::quoted(text::bounded(next->get_ref<const std::string&>())));
    }
    token = next->get<std::string>();
  }
  json::Value all = json::Value::object();
  all["functions"] = std::move(functions);
  return all;
}

std::string function_listing(const json::Value& answer, const std::string& region) {
  const json::Value* functions = nullptr;
  if (answer.is_object()) {
    auto it = answer.find("functions");
    if (it != answer.end() && it->is_array() && !it->empty()) functions = &*it;
  }
  if (!functions) return "(no functions in " + region + ")\n";
  std::string out;
  for (const auto& function : *functions) out += function_line(function);
  return out;
}

Result<std::string> url_in_trigger(const json::Value& answer) {
  const json::Value* url = json::pointer(answer, "/httpTrigger/urlInternet");
  if (!url || !url->is_string()) return error_fail("trigger has no urlInternet");
  return url->get<std::string>();
}

}  // namespace commands
