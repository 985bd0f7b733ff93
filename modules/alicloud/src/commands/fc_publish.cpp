// `fc publish`: the function's code and settings frozen as a version.
#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc.hpp"
#include "commands/fc_releases.hpp"
#include "core/sys/io.hpp"
#include "fc/names.hpp"
#include "fc/releases.hpp"
#include "fc/requests.hpp"

namespace commands {

namespace flags = cli::flags;

// Prints the new version's id alone, so a script can hand it to `fc alias`.
Result<> fc_publish(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  Step publish{fc::requests::publish_version(name), std::nullopt, "", true, std::nullopt};
  publish.request.body = fc::publish_body(args.value(flags::DESCRIPTION));
  if (args.on(flags::DRY_RUN)) {
    TRY_ASSIGN(const auto target, fc_dry_target(args));
    sys::out(dry_header(target) + dry_account_lookup(target) + dry_steps(target, {publish}));
    return {};
  }
  TRY_ASSIGN(const auto target, fc_target(args));
  auto answer = send_step(target, publish);
  if (!answer) return unexpected(about_function(answer.error(), name, target.signer.region));
  TRY_ASSIGN(const std::string version, fc::published_version(*answer));
  sys::out(version + "\n");
  return {};
}

}  // namespace commands
