#include "commands/fc.hpp"

#include "fc/answers.hpp"
#include "fc/api.hpp"
#include "fc/requests.hpp"
#include "openapi/account.hpp"
#include "openapi/account_cache.hpp"

namespace commands {

Result<FcTarget> fc_target(const cli::Parsed& args) {
  TRY_ASSIGN(auto signer, creds_and_region(args));
  // A role's ARN already names its account: no lookup needed.
  if (signer.account_id) {
    std::string id = *signer.account_id;
    return FcTarget{std::move(signer), std::move(id)};
  }
  if (auto known = openapi::account_cache::recall(signer.credentials)) {
    return FcTarget{std::move(signer), std::move(*known)};
  }
  auto account = openapi::account_id(signer.credentials);
  if (!account) return error_fail(std::move(account).error());
  openapi::account_cache::remember(signer.credentials, *account);
  return FcTarget{std::move(signer), std::move(*account)};
}

Result<DryTarget> fc_dry_target(const cli::Parsed& args) {
  TRY_ASSIGN(auto target, dry_target(args));
  if (!target.account_id && target.key_id) {
    // The real run skips the lookup for a key the cache knows, so the dry
    // run does not show it either.
    target.account_id = openapi::account_cache::recall(openapi::Credentials{*target.key_id, "", std::nullopt});
  }
  return target;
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
  return send_fc(target, fc::requests::get_function(name));
}

Result<std::string> trigger_url(const FcTarget& target, const std::string& name) {
  auto answer = send_fc(target, fc::requests::get_trigger(name));
  if (!answer) return unexpected(std::move(answer).error());
  return fc::url_in_trigger(*answer);
}

bool is_answer_status(const Fail& fail, long status) { return fail.is_status(status); }

std::string answer_code(const Fail& fail) { return fail.code(); }

Fail missing_function(const Fail& fail, const std::string& name, const std::string& region) {
  if (!fail.is_status(404)) return fail;
  return Fail::error("function " + name + " does not exist in " + region);
}

bool is_missing_function(const Fail& fail) {
  return is_answer_status(fail, 404) && answer_code(fail) == "FunctionNotFound";
}

Result<json::Value> send_step(const FcTarget& target, const Step& step) { return send_fc(target, step.request); }

}  // namespace commands
