// `fc list`: every function of the region, one line each or as JSON.
#include "cli/flags.hpp"
#include "commands/all_accounts.hpp"
#include "commands/commands.hpp"
#include "commands/fc.hpp"
#include "fc/answers.hpp"
#include "fc/pages.hpp"
#include "fc/requests.hpp"
#include "sys/io.hpp"

namespace commands {

namespace flags = cli::flags;

// Nothing is printed until the last page has arrived: a failure on a later
// page then leaves standard output empty, so a script never takes a cut-off
// listing for the whole one.
Result<> fc_list(const cli::Parsed& args) {
  if (args.on(flags::ALL_ACCOUNTS)) return for_all_accounts(args, {"fc", "list"});
  TRY_ASSIGN(const auto target, fc_target(args));
  auto page = [&](const std::optional<std::string>& token) {
    openapi::Request request = fc::requests::list_functions();
    if (token) request.query.emplace_back("nextToken", *token);
    return send_fc(target, std::move(request));
  };
  TRY_ASSIGN(const auto answer, fc::all_function_pages(page));
  sys::out(args.on(flags::LISTING_JSON) ? json::compact(answer) + "\n"
                                         : fc::function_listing(answer, target.signer.region));
  return {};
}

}  // namespace commands
