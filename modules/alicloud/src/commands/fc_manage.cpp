#include "commands/fc_manage.hpp"

#include <set>

#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc.hpp"
#include "fc/api.hpp"
#include "fc/names.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

constexpr std::size_t MAX_TRIGGER_PAGES = 100;

// A member's text: strings as they are, numbers and the rest as JSON,
// "?" when absent; never able to drive the terminal.
std::string member_text(const json::Value& object, const char* pointer) {
  const json::Value* value = object.is_object() ? json::pointer(object, pointer) : nullptr;
  if (!value || value->is_null()) return "?";
  return text::terminal_safe(value->is_string() ? value->get<std::string>() : json::compact(*value));
}

std::string with_reason(const json::Value& function, const char* status, const char* reason) {
  std::string line = member_text(function, status);
  const std::string why = fc::string_or(function, reason, "");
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

Fail missing_function(const Fail& fail, const std::string& name, const std::string& region) {
  if (!fail.is_status(404)) return fail;
  return Fail::error("function " + name + " does not exist in " + region);
}

UrlReading read_url(const FcTarget& target, const std::string& name) {
  auto url = trigger_url(target, name);
  if (url) return UrlReading{*url, ""};
  if (url.error().is_status(404)) return UrlReading{std::nullopt, "no HTTP trigger"};
  return UrlReading{std::nullopt, "lookup failed: " + url.error().message};
}

// What a deletion would send. The triggers are known only once listed, so
// their deletion is shown once, for whichever the list names.
Result<> dry_run_delete(const cli::Parsed& args, const std::string& name) {
  TRY_ASSIGN(const auto target, dry_target(args));
  auto fc_request = [&](std::string method, std::string path, std::string action) {
    return dry_product_request(target, openapi::FC, std::move(method), std::move(path), std::move(action));
  };
  const std::string stand_in = "each-listed-trigger";
  std::string each_trigger =
      dry_request(target, fc_request("DELETE", fc::path("functions", name, "triggers", stand_in), "DeleteTrigger"));
  const std::size_t at = each_trigger.find("/" + stand_in + "\n");
  if (at != std::string::npos) each_trigger.replace(at, stand_in.size() + 2, "/<trigger> (once for each trigger listed)\n");
  sys::out(dry_header(target) + dry_account_lookup(target) +
           dry_request(target, fc_request("GET", fc::path("functions", name, "triggers"), "ListTriggers")) +
           each_trigger + dry_request(target, fc_request("DELETE", fc::path("functions", name), "DeleteFunction")));
  return {};
}

}  // namespace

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

std::string function_report_json(const json::Value& function, const UrlReading& url) {
  json::Value out = function.is_object() ? function : json::Value::object();
  hide_environment(out);
  out["url"] = url.url ? json::Value(*url.url) : json::Value(nullptr);
  return json::compact(out) + "\n";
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

Result<> fc_info(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const auto target, fc_target(args));
  auto function = get_function(target, name);
  if (!function) return unexpected(missing_function(function.error(), name, target.signer.region));
  const UrlReading url = read_url(target, name);
  sys::out(args.on(flags::JSON) ? function_report_json(*function, url) : function_report(*function, url));
  return {};
}

// The service removes a function only once it has no triggers, so they go
// first, every page of them.
Result<> fc_delete(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  if (args.on(flags::DRY_RUN)) return dry_run_delete(args, name);
  TRY_ASSIGN(const auto target, fc_target(args));
  const std::string& region = target.signer.region;

  std::vector<std::string> triggers;
  std::set<std::string> followed;
  std::optional<std::string> token;
  for (std::size_t page = 1;; ++page) {
    if (page > MAX_TRIGGER_PAGES) {
      return error_fail("ListTriggers still had a nextToken after " + std::to_string(MAX_TRIGGER_PAGES) + " pages");
    }
    openapi::Request request;
    request.method = "GET";
    request.path = fc::path("functions", name, "triggers");
    request.action = "ListTriggers";
    if (token) request.query.emplace_back("nextToken", *token);
    auto answer = send_fc(target, std::move(request));
    if (!answer) return unexpected(missing_function(answer.error(), name, region));
    TRY_ASSIGN(auto names, trigger_names(*answer));
    triggers.insert(triggers.end(), names.begin(), names.end());
    const std::string next = fc::string_or(*answer, "nextToken", "");
    if (next.empty()) break;
    // A token seen before would send the same pages round for ever.
    if (!followed.insert(next).second) {
      return error_fail("ListTriggers page " + std::to_string(page) + " repeats the earlier nextToken " +
                        text::quoted(text::bounded(next)));
    }
    token = next;
  }
  for (const auto& trigger : triggers) {
    openapi::Request request;
    request.method = "DELETE";
    request.path = fc::path("functions", name, "triggers", trigger);
    request.action = "DeleteTrigger";
    TRY(send_fc(target, std::move(request)));
  }
  openapi::Request request;
  request.method = "DELETE";
  request.path = fc::path("functions", name);
  request.action = "DeleteFunction";
  auto deleted = send_fc(target, std::move(request));
  if (!deleted) return unexpected(missing_function(deleted.error(), name, region));
  sys::out("deleted function " + name + " (" + std::to_string(triggers.size()) + " trigger(s))\n");
  return {};
}

}  // namespace commands
