#include "commands/fc.hpp"

#include "cli/flags.hpp"
#include "commands/all_accounts.hpp"
#include "commands/commands.hpp"
#include "fc/api.hpp"
#include "fc/names.hpp"
#include "openapi/account.hpp"
#include "core/sys/io.hpp"

namespace commands {

namespace flags = cli::flags;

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

bool is_answer_status(const Fail& fail, long status) { return fail.is_status(status); }

std::string answer_code(const Fail& fail) { return fail.code(); }

bool is_missing_function(const Fail& fail) {
  return is_answer_status(fail, 404) && answer_code(fail) == "FunctionNotFound";
}

std::string trigger_advice(const std::string& name) {
  return "`fc update " + name + " \xE2\x80\xA6` attaches the HTTP trigger once the function is ready";
}

// Nothing is printed until the last page has arrived: a failure on a later
// page then leaves standard output empty, so a script never takes a cut-off
// listing for the whole one.
namespace {
Result<json::Value> listed_functions(const FcTarget& target) {
  auto page = [&](const std::optional<std::string>& token) {
    openapi::Request request;
    request.method = "GET";
    request.path = fc::path("functions");
    request.action = "ListFunctions";
    if (token) request.query.emplace_back("nextToken", *token);
    return send_fc(target, std::move(request));
  };
  return all_function_pages(page);
}
}  // namespace

Result<> fc_list(const cli::Parsed& args) {
  if (args.on(flags::ALL_ACCOUNTS)) return for_all_accounts(args, {"fc", "list"});
  const bool as_json = args.on(flags::LISTING_JSON);
  auto target = fc_target(args);
  Result<json::Value> answer = target ? listed_functions(*target) : Result<json::Value>(unexpected(target.error()));
  if (!answer) {
    // A script reading --json reads the failure too, as an object.
    if (as_json && answer.error().kind == Fail::Kind::Error) sys::out(failure_line(answer.error()));
    return unexpected(std::move(answer).error());
  }
  sys::out(as_json ? json::compact(*answer) + "\n" : function_listing(*answer, target->signer.region));
  return {};
}

Result<> fc_url(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const auto target, fc_target(args));
  auto url = trigger_url(target, name);
  if (!url) {
    const Fail& fail = url.error();
    if (is_missing_function(fail)) return error_fail("function " + name + " does not exist in " + target.signer.region);
    // A create whose wait ended at its limit leaves the function without its trigger.
    if (is_answer_status(fail, 404) && answer_code(fail) == "TriggerNotFound") {
      return error_fail("function " + name + " has no HTTP trigger \xE2\x80\x94 " + trigger_advice(name));
    }
    return unexpected(std::move(url).error());
  }
  sys::out(*url + "\n");
  return {};
}

}  // namespace commands
