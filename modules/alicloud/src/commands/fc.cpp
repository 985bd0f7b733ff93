#include "commands/fc.hpp"

#include "cli/flags.hpp"
#include "commands/all_accounts.hpp"
#include "commands/commands.hpp"
#include "fc/api.hpp"
#include "fc/names.hpp"
#include "openapi/account.hpp"
#include "sys/io.hpp"
#include "text/text.hpp"

#include <set>

namespace commands {

namespace flags = cli::flags;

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

Result<FcTarget> fc_target(const cli::Parsed& args) {
  TRY_ASSIGN(auto signer, creds_and_region(args));
  // A role's ARN already names its account: no lookup needed.
  if (signer.account_id) {
    std::string id = *signer.account_id;
    return FcTarget{std::move(signer), std::move(id)};
  }
  auto account = openapi::account_id(signer.credentials);
  if (!account) return error_fail(std::move(account).error());
  return FcTarget{std::move(signer), std::move(*account)};
}

Result<json::Value> send_fc(const FcTarget& target, openapi::Request request, openapi::Progress progress) {
  request.product = std::string(openapi::FC.name);
  request.region = target.signer.region;
  request.account_id = target.account_id;
  request.version = std::string(fc::VERSION);
  auto answer = openapi::send(target.signer.credentials, std::move(request), progress);
  if (!answer) return error_fail(std::move(answer).error());
  return std::move(*answer);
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
        for (auto& function : *it) functions.push_back(std::move(function));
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
                        text::quoted(next->get_ref<const std::string&>()));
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

Result<json::Value> get_function(const FcTarget& target, const std::string& name) {
  openapi::Request request;
  request.method = "GET";
  request.path = fc::path("functions", name);
  request.action = "GetFunction";
  return send_fc(target, std::move(request));
}

Result<std::string> trigger_url(const FcTarget& target, const std::string& name) {
  openapi::Request request;
  request.method = "GET";
  request.path = fc::path("functions", name, "triggers", "http");
  request.action = "GetTrigger";
  auto answer = send_fc(target, std::move(request));
  if (!answer) return unexpected(std::move(answer).error());
  return url_in_trigger(*answer);
}

// Nothing is printed until the last page has arrived: a failure on a later
// page then leaves standard output empty, so a script never takes a cut-off
// listing for the whole one.
Result<> fc_list(const cli::Parsed& args) {
  if (args.on(flags::ALL_ACCOUNTS)) return for_all_accounts(args, {"fc", "list"});
  TRY_ASSIGN(const auto target, fc_target(args));
  auto page = [&](const std::optional<std::string>& token) {
    openapi::Request request;
    request.method = "GET";
    request.path = fc::path("functions");
    request.action = "ListFunctions";
    if (token) request.query.emplace_back("nextToken", *token);
    return send_fc(target, std::move(request));
  };
  TRY_ASSIGN(const auto answer, all_function_pages(page));
  sys::out(args.on(flags::LISTING_JSON) ? json::compact(answer) + "\n" : function_listing(answer, target.signer.region));
  return {};
}

Result<> fc_url(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const auto target, fc_target(args));
  TRY_ASSIGN(const auto url, trigger_url(target, name));
  sys::out(url + "\n");
  return {};
}

}  // namespace commands
