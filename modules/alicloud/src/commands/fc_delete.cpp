// `fc delete`: a function and its triggers.
#include <vector>

#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc.hpp"
#include "core/sys/io.hpp"
#include "fc/answers.hpp"
#include "fc/names.hpp"
#include "fc/pages.hpp"
#include "fc/requests.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

// The steps of a deletion, in their order: the listing, each trigger it
// names, then the function.
struct DeleteSteps {
  Step list;
  Step each_trigger;
  Step function;
};

DeleteSteps delete_steps(const std::string& name) {
  return DeleteSteps{
      Step{fc::requests::list_triggers(name), std::nullopt,
           "each page's nextToken decides whether another page is asked for", true, std::nullopt},
      Step{fc::requests::delete_trigger(name), std::nullopt, "sent once for each trigger the listing names", true,
           "trigger"},
      Step{fc::requests::delete_function(name), std::nullopt, "", true, std::nullopt},
  };
}

}  // namespace

// The service removes a function only once it has no triggers, so they go
// first, every page of them.
Result<> fc_delete(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  const DeleteSteps steps = delete_steps(name);
  if (args.on(flags::DRY_RUN)) {
    TRY_ASSIGN(const auto target, fc_dry_target(args));
    sys::out(dry_header(target) + dry_account_lookup(target) +
             dry_steps(target, {steps.list, steps.each_trigger, steps.function}));
    return {};
  }
  TRY_ASSIGN(const auto target, fc_target(args));
  const std::string& region = target.signer.region;

  std::vector<std::string> triggers;
  auto page = [&](const std::optional<std::string>& token) -> Result<json::Value> {
    openapi::Request request = steps.list.request;
    if (token) request.query.emplace_back("nextToken", *token);
    auto answer = send_fc(target, std::move(request));
    if (!answer) return unexpected(missing_function(answer.error(), name, region));
    return answer;
  };
  auto take = [&triggers](json::Value& answer) -> Result<> {
    TRY_ASSIGN(auto names, fc::trigger_names(answer));
    triggers.insert(triggers.end(), names.begin(), names.end());
    return {};
  };
  TRY(fc::each_page("ListTriggers", page, take, fc::MAX_TRIGGER_PAGES));
  for (const auto& trigger : triggers) {
    openapi::Request request = steps.each_trigger.request;
    request.path += "/" + trigger;
    TRY(send_fc(target, std::move(request)));
  }
  auto deleted = send_fc(target, steps.function.request);
  if (!deleted) return unexpected(missing_function(deleted.error(), name, region));
  sys::out("deleted function " + name + " (" + std::to_string(triggers.size()) + " trigger(s))\n");
  return {};
}

}  // namespace commands
