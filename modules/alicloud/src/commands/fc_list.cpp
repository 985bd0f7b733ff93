// `fc list`: every function of the region, one line each or as JSON.
#include "cli/flags.hpp"
#include "commands/all_accounts.hpp"
#include "commands/commands.hpp"
#include "commands/fc.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "fc/answers.hpp"
#include "fc/pages.hpp"
#include "fc/requests.hpp"
#include "openapi/products.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {
Result<json::Value> listed_functions(const FcTarget& target) {
  auto page = [&](const std::optional<std::string>& token) {
    openapi::Request request = fc::requests::list_functions();
    if (token) request.query.emplace_back("nextToken", *token);
    return send_fc(target, std::move(request));
  };
  return fc::all_function_pages(page);
}
}  // namespace

// Nothing is printed until the last page has arrived: a failure on a later
// page then leaves standard output empty, so a script never takes a cut-off
// listing for the whole one.
Result<> fc_list(const cli::Parsed& args) {
  TRY_ASSIGN(const auto regions, chosen_regions(args, openapi::FC.name));
  if (args.on(flags::ALL_ACCOUNTS)) return for_all_accounts(args, {"fc", "list"}, regions.value_or(Words()));
  if (regions) return for_all_regions(args, {"fc", "list"}, *regions);
  const bool as_json = json_form(args, flags::LISTING_JSON);
  auto target = fc_target(args);
  Result<json::Value> answer = target ? listed_functions(*target) : Result<json::Value>(unexpected(target.error()));
  if (!answer) {
    // A script reading --json reads the failure too, as an object.
    if (as_json && answer.error().kind == Fail::Kind::Error) sys::out(failure_line(answer.error()));
    return unexpected(std::move(answer).error());
  }
  if (!as_json) {
    sys::out(fc::function_listing(*answer, target->signer.region));
    return {};
  }
  TRY_ASSIGN(const std::string printed, json_output(args, *answer, Layout::Compact));
  sys::out(printed);
  return {};
}

}  // namespace commands
