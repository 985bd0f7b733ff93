#include "fc/answers.hpp"

#include "core/text/text.hpp"
#include "fc/api.hpp"

namespace fc {

namespace {

std::string function_line(const json::Value& function) {
  std::string memory;
  if (function.is_object()) {
    auto it = function.find("memorySize");
    if (it != function.end()) memory = json::compact(*it);
  }
  // Every field is the server's text: none may drive the terminal.
  using text::terminal_safe;
  return text::pad_right(terminal_safe(string_or(function, "functionName", "?")), 28) + " " +
         text::pad_right(terminal_safe(string_or(function, "runtime", "?")), 18) + " " +
         text::pad_left(terminal_safe(memory), 6) + " MB  created " +
         terminal_safe(string_or(function, "createdTime", "?")) + "\n";
}

// A member's text: strings as they are, numbers and the rest as JSON,
// "?" when absent; never able to drive the terminal.
std::string member_text(const json::Value& object, const char* pointer) {
  const json::Value* value = object.is_object() ? json::pointer(object, pointer) : nullptr;
  if (!value || value->is_null()) return "?";
  return text::terminal_safe(value->is_string() ? value->get<std::string>() : json::compact(*value));
}

std::string with_reason(const json::Value& function, const char* status, const char* reason) {
  std::string line = member_text(function, status);
  const std::string why = string_or(function, reason, "");
  if (!why.empty()) line += " (" + text::terminal_safe(text::bounded(why)) + ")";
  return line;
}

std::string with_unit(std::string value, const char* unit) { return value == "?" ? value : value + unit; }

bool is_plain_word(std::string_view name) {
  if (name.empty()) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-';
    if (!ok) return false;
  }
  return true;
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

std::optional<std::string> code_checksum(const json::Value& function) {
  const json::Value* checksum = function.is_object() ? json::pointer(function, "/codeChecksum") : nullptr;
  if (!checksum) return std::nullopt;
  if (checksum->is_string() && !checksum->get_ref<const std::string&>().empty()) return checksum->get<std::string>();
  if (checksum->is_number_unsigned()) return std::to_string(checksum->get<std::uint64_t>());
  return std::nullopt;
}

bool starts_bootstrap(const json::Value& function) {
  const json::Value* command = function.is_object() ? json::pointer(function, "/customRuntimeConfig/command") : nullptr;
  return command && command->is_array() && !command->empty() && command->front().is_string() &&
         command->front().get_ref<const std::string&>() == "./bootstrap";
}

Result<std::vector<std::string>> trigger_names(const json::Value& answer) {
  std::vector<std::string> names;
  const json::Value* triggers = answer.is_object() ? json::pointer(answer, "/triggers") : nullptr;
  if (!triggers || !triggers->is_array()) return names;
  for (const auto& trigger : *triggers) {
    const json::Value* name = trigger.is_object() ? json::pointer(trigger, "/triggerName") : nullptr;
    if (!name || !name->is_string() || !is_plain_word(name->get_ref<const std::string&>())) {
      return error_fail("ListTriggers answered a trigger without a plain name: " +
                        text::terminal_safe(text::bounded(name ? json::compact(*name) : std::string("none"))));
    }
    names.push_back(name->get<std::string>());
  }
  return names;
}

std::string function_report(const json::Value& function, const UrlReading& url) {
  std::string environment;
  const json::Value* variables = function.is_object() ? json::pointer(function, "/environmentVariables") : nullptr;
  if (variables && variables->is_object()) {
    for (const auto& [key, value] : variables->items()) {
      environment += (environment.empty() ? "" : ", ") + text::terminal_safe(key);
    }
  } else if (variables && !variables->is_null()) {
    // Names cannot be told from values in any other shape.
    environment = HIDDEN_VALUE;
  }
  if (environment.empty()) environment = "(none)";
  const std::pair<const char*, std::string> rows[] = {
      {"name", member_text(function, "/functionName")},
      {"runtime", member_text(function, "/runtime")},
      {"state", with_reason(function, "/state", "stateReason")},
      {"last update", with_reason(function, "/lastUpdateStatus", "lastUpdateStatusReason")},
      {"memory", with_unit(member_text(function, "/memorySize"), " MB")},
      {"timeout", with_unit(member_text(function, "/timeout"), " s")},
      {"port", member_text(function, "/customRuntimeConfig/port")},
      {"code size", with_unit(member_text(function, "/codeSize"), " bytes")},
      {"code checksum", member_text(function, "/codeChecksum")},
      {"last modified", member_text(function, "/lastModifiedTime")},
      {"environment", environment},
      {"url", url.url ? text::terminal_safe(*url.url) : "(" + url.missing + ")"},
  };
  std::string out;
  for (const auto& [label, value] : rows) out += text::pad_right(label, 15) + value + "\n";
  return out;
}

json::Value function_report_value(const json::Value& function, const UrlReading& url) {
  json::Value out = function.is_object() ? function : json::Value::object();
  hide_environment(out);
  out["url"] = url.url ? json::Value(*url.url) : json::Value(nullptr);
  return out;
}

std::string function_report_json(const json::Value& function, const UrlReading& url) {
  return json::compact(function_report_value(function, url)) + "\n";
}

}  // namespace fc
