// `fc alias` and `fc aliases`: the names invocations and the URL can follow
// from version to version.
#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc.hpp"
#include "commands/fc_releases.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "fc/names.hpp"
#include "fc/releases.hpp"
#include "fc/requests.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

// An alias is created the first time and moved every time after: the
// create is sent first, so the first run costs one request and every later
// one two, and no reading can go stale between a look and the write.
struct AliasSteps {
  Step create;
  Step update;
};

AliasSteps alias_steps(const std::string& name, const std::string& alias, const std::string& version,
                       const std::optional<fc::Weight>& weight) {
  AliasSteps steps{
      Step{fc::requests::create_alias(name), std::nullopt, "", true, std::nullopt},
      Step{fc::requests::update_alias(name, alias), std::nullopt,
           "sent when CreateAlias answers that the alias exists (409 AliasAlreadyExists)", true, std::nullopt},
  };
  steps.create.request.body = fc::create_alias_body(alias, version, weight);
  steps.update.request.body = fc::update_alias_body(version, weight);
  return steps;
}

bool is_existing_alias(const Fail& fail) { return fail.is_status(409) && fail.code() == "AliasAlreadyExists"; }

}  // namespace

Result<> fc_alias(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  const std::string& alias = args.positionals[1];
  const std::string& version = args.positionals[2];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  if (!fc::is_alias_name(alias)) return usage_fail(fc::bad_alias_name(alias));
  if (!fc::is_version_id(version)) return usage_fail(fc::bad_version_id(version));
  std::optional<fc::Weight> weight;
  if (auto given = args.value(flags::WEIGHT)) {
    TRY_ASSIGN(weight, fc::parse_weight(*given, version));
  }
  const AliasSteps steps = alias_steps(name, alias, version, weight);
  if (args.on(flags::DRY_RUN)) {
    TRY_ASSIGN(const auto target, fc_dry_target(args));
    sys::out(dry_header(target) + dry_account_lookup(target) + dry_steps(target, {steps.create, steps.update}));
    return {};
  }
  TRY_ASSIGN(const auto target, fc_target(args));
  const std::string& region = target.signer.region;
  std::string done = "created";
  auto created = send_step(target, steps.create);
  if (!created) {
    if (!is_existing_alias(created.error())) return unexpected(about_function(created.error(), name, region));
    auto updated = send_step(target, steps.update);
    if (!updated) return unexpected(about_function(updated.error(), name, region));
    done = "updated";
  }
  json::Value pointed = json::Value::object();
  pointed["versionId"] = version;
  if (weight) pointed["additionalVersionWeight"][weight->version] = weight->share;
  sys::out(done + " alias " + alias + " of " + name + " \xE2\x86\x92 " + fc::alias_target(pointed) + "\n");
  return {};
}

Result<> fc_aliases(const cli::Parsed& args) {
  return print_listing(args, fc::requests::list_aliases(args.positionals[0]), "aliases", fc::MAX_ALIAS_PAGES,
                       fc::alias_listing);
}

}  // namespace commands
