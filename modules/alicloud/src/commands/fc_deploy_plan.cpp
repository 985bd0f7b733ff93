#include "commands/fc_deploy_plan.hpp"

#include "cli/flags.hpp"
#include "core/text/text.hpp"
#include "fc/bodies.hpp"
#include "fc/names.hpp"
#include "fc/readiness.hpp"
#include "fc/releases.hpp"
#include "fc/requests.hpp"
#include "oss/storage.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

constexpr char BUCKET_RULE[] =
    "a bucket name of 3 to 63 lower-case letters, digits and hyphens, then an optional "
    "/PREFIX";

// --via-oss, or the variable's default when an archive is given: usage
// faults are told before anything is packed or read.
Result<> plan_via_oss(const cli::Parsed& args, DeployPlan& plan, const fc::EnvLookup& lookup) {
  const auto word = args.value(flags::VIA_OSS);
  const bool archive = plan.zip_path || plan.folder;
  if (word && !archive) {
    return usage_fail("--via-oss BUCKET[/PREFIX] uploads the archive of --zip FILE or --code DIR: give one");
  }
  if (!archive) return {};
  if (word) {
    plan.via_oss = parse_code_bucket(*word);
    if (!plan.via_oss)
      return usage_fail("--via-oss wants " + std::string(BUCKET_RULE) + ", got " + text::quoted(*word));
    return {};
  }
  const auto fallback = lookup(CODE_BUCKET_VARIABLE);
  if (!fallback || fallback->empty()) return {};
  plan.via_oss = parse_code_bucket(*fallback);
  if (!plan.via_oss) {
    return usage_fail(std::string(CODE_BUCKET_VARIABLE) + " wants " + BUCKET_RULE + ", got " + text::quoted(*fallback));
  }
  return {};
}

}  // namespace

std::optional<CodeBucket> parse_code_bucket(std::string_view word) {
  const auto slash = word.find('/');
  CodeBucket out{std::string(word.substr(0, slash)), ""};
  if (!oss::is_bucket_name(out.bucket)) return std::nullopt;
  if (slash == std::string_view::npos) return out;
  std::string_view prefix = word.substr(slash + 1);
  if (prefix.ends_with('/')) prefix.remove_suffix(1);
  // An empty segment would name an object the console cannot show.
  if (!prefix.empty() && (prefix.front() == '/' || prefix.find("//") != std::string_view::npos)) return std::nullopt;
  for (char c : prefix) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F || c == '\\') return std::nullopt;
  }
  out.prefix = std::string(prefix);
  return out;
}

std::string code_object_name(const CodeBucket& bucket, const std::string& function, std::uint64_t crc64) {
  return (bucket.prefix.empty() ? "" : bucket.prefix + "/") + "velmo/" + function + "/" + std::to_string(crc64) +
         ".zip";
}

Result<DeployPlan> plan_deploy(const cli::Parsed& args, Verb verb, const fc::EnvLookup& lookup) {
  const bool create = verb == Verb::Create;
  DeployPlan plan;
  plan.kind = create ? fc::Deployment::Create : fc::Deployment::Update;
  plan.decide = verb == Verb::Deploy;
  plan.dry_run = args.on(flags::DRY_RUN);
  plan.name = args.positionals[0];
  if (!fc::is_function_name(plan.name)) return usage_fail(fc::bad_function_name(plan.name));
  plan.zip_path = args.value(flags::ZIP);
  plan.folder = args.value(flags::CODE);
  const auto oss_word = args.value(flags::OSS);
  if (plan.zip_path && plan.folder) {
    return usage_fail("--zip FILE and --code DIR are two ways to give the code: give one");
  }
  if (oss_word && (plan.zip_path || plan.folder)) {
    return usage_fail(std::string("--oss BUCKET/OBJECT and ") + (plan.zip_path ? "--zip FILE" : "--code DIR") +
                      " are two ways to give the code: give one");
  }
  plan.settings_given = args.value(flags::PORT) || args.value(flags::MEMORY) || args.value(flags::TIMEOUT) ||
                        !args.all(flags::ENV).empty() || !args.all(flags::ENV_FROM).empty() ||
                        args.value(flags::RUNTIME) || args.value(flags::LOG_CONFIG);
  // Create and update read the same word through their own constants.
  static_assert(flags::QUALIFIER.name == flags::CREATE_QUALIFIER.name);
  plan.qualifier = args.value(flags::QUALIFIER);
  // The table requires one of --zip, --code and --oss of fc create and fc
  // deploy; an update may change settings alone, or only the alias served.
  if (!create && !plan.zip_path && !plan.folder && !oss_word && !plan.settings_given && !plan.qualifier) {
    return usage_fail("fc update needs --zip FILE, --code DIR, --oss BUCKET/OBJECT or a setting to change");
  }
  TRY(plan_via_oss(args, plan, lookup));
  if (oss_word) {
    plan.oss = fc::parse_oss_location(*oss_word);
    if (!plan.oss) return usage_fail("--oss wants BUCKET/OBJECT, got " + text::quoted(*oss_word));
  }
  if (args.on(flags::FORCE) && !plan.zip_path && !plan.folder) {
    return usage_fail("--force goes with --zip FILE or --code DIR: it sends the archive unchecked");
  }
  if (plan.qualifier && create) {
    return usage_fail(
        "fc create takes no --qualifier: a new function has no alias yet \xE2\x80\x94 create it, make "
        "an alias with fc publish and fc alias, then point the trigger at it with fc update " +
        plan.name + " --qualifier " + text::terminal_safe(*plan.qualifier));
  }
  if (plan.qualifier && !fc::is_alias_name(*plan.qualifier)) return usage_fail(fc::bad_alias_name(*plan.qualifier));
  if (const auto log_word = args.value(flags::LOG_CONFIG)) {
    if (auto fault = fc::log_target_fault(*log_word)) return usage_fail(std::move(*fault));
    const auto slash = log_word->find('/');
    plan.settings.log = fc::LogTarget{log_word->substr(0, slash), log_word->substr(slash + 1)};
  }
  if (const auto runtime = args.choice(flags::RUNTIME)) plan.settings.runtime = std::string(*runtime);
  fc::DeploySettings& settings = plan.settings;
  settings.port = args.number(flags::PORT);
  settings.memory = args.number(flags::MEMORY);
  settings.timeout = args.number(flags::TIMEOUT);
  const auto wait = args.number(flags::WAIT_SECONDS);
  static_assert(flags::WAIT_SECONDS.range.max == fc::MAX_WAIT_SECONDS, "the flag's range is the longest wait");
  if (wait && args.on(flags::NO_WAIT)) return usage_fail("give either --wait-seconds N or --no-wait, not both");
  if (!args.on(flags::NO_WAIT)) plan.wait_seconds = wait.value_or(fc::DEFAULT_WAIT_SECONDS);
  if (args.on(flags::FORCE)) plan.check = CodeCheck::Skip;
  plan.start = create || settings.port ? StartCommand::Set : StartCommand::Kept;
  plan.copied = args.all(flags::ENV_FROM);
  TRY_ASSIGN(auto environment, fc::environment_map(args.all(flags::ENV), plan.copied, lookup));
  if (!environment.empty()) settings.environment = std::move(environment);
  return plan;
}

DeployPlan as_create(DeployPlan plan) {
  plan.kind = fc::Deployment::Create;
  plan.decide = false;
  plan.start = StartCommand::Set;
  plan.check = CodeCheck::Compare;
  return plan;
}

const Step* DeployStepList::find(DeployStep id) const {
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (ids[i] == id) return &steps[i];
  }
  return nullptr;
}

DeployStepList deploy_steps(const DeployPlan& plan, std::optional<std::uint64_t> archive_size,
                            const std::optional<fc::OssCode>& uploaded) {
  const bool create = plan.kind == fc::Deployment::Create;
  const std::string& name = plan.name;
  DeployStepList list;
  auto add = [&list](DeployStep id, Step step) {
    list.ids.push_back(id);
    list.steps.push_back(std::move(step));
  };
  // The values copied from this process's environment are not shown.
  fc::DeploySettings shown = plan.settings;
  if (shown.environment) {
    for (auto& [key, value] : *shown.environment) {
      for (const auto& from : plan.copied) {
        if (key == from) value = std::string(HIDDEN);
      }
    }
  }
  const std::string wait_limit = plan.wait_seconds ? std::to_string(*plan.wait_seconds) : "";
  const bool compare = !create && archive_size && plan.check == CodeCheck::Compare;
  if (compare || (!create && plan.decide)) {
    std::string decides =
        compare
            ? "its code checksum decides whether the archive is sent, its state whether another update is waited for"
            : "its state decides whether another update is waited for";
    if (plan.decide)
      decides = "404 FunctionNotFound takes the create path, any other function the update path; " + decides;
    add(DeployStep::ReadFunction, Step{fc::requests::get_function(name), std::nullopt, decides, true, std::nullopt});
    if (plan.wait_seconds) {
      add(DeployStep::WaitForUpdate,
          Step{fc::requests::get_function(name), std::nullopt,
               "sent again while another update is in progress, for at most " + wait_limit + " s", false,
               std::nullopt});
    }
  }
  if (plan.qualifier && !create) {
    add(DeployStep::CheckAlias,
        Step{fc::requests::get_alias(name, *plan.qualifier), std::nullopt,
             "the alias must exist: a 404 ends the command before anything is changed", true, std::nullopt});
  }
  // Only the alias served changes: the function is left as it is.
  const bool deploys = create || archive_size || plan.oss || plan.settings_given;
  Step deploy{fc::requests::deploy(plan.kind, name), std::nullopt, "", true, std::nullopt};
  if (archive_size && uploaded) {
    deploy.request.body = fc::function_body_without_archive(plan.kind, name, plan.settings, uploaded);
    const std::string shown_body = fc::function_body_without_archive(plan.kind, name, shown, uploaded);
    if (shown_body != deploy.request.body) deploy.shown_body = shown_body;
    if (compare) {
      deploy.decides =
          "not sent when the function runs this archive already and no setting is given; "
          "sent without the code when a setting is";
    }
  } else if (archive_size) {
    const fc::BodyLayout layout = fc::function_body_layout(plan.kind, name, shown);
    deploy.shown_body = layout.head + "<zip: " + std::to_string(*archive_size) + " bytes>" + layout.tail;
    if (compare) {
      deploy.decides =
          "not sent when the function runs this archive already and no setting is given; "
          "sent without the archive when a setting is";
    }
  } else {
    deploy.request.body = fc::function_body_without_archive(plan.kind, name, plan.settings, plan.oss);
    const std::string shown_body = fc::function_body_without_archive(plan.kind, name, shown, plan.oss);
    if (shown_body != deploy.request.body) deploy.shown_body = shown_body;
  }
  if (deploys) add(DeployStep::Deploy, std::move(deploy));
  if (deploys && plan.wait_seconds) {
    add(DeployStep::WaitUntilReady,
        Step{fc::requests::get_function(name), std::nullopt,
             "sent again until the function is ready, for at most " + wait_limit + " s", false, std::nullopt});
  }
  if (create) {
    add(DeployStep::CreateTrigger, Step{fc::requests::create_trigger(name), std::nullopt, "", true, std::nullopt});
  }
  add(DeployStep::ReadTrigger,
      Step{fc::requests::get_trigger(name), std::nullopt,
           create ? "sent only when CreateTrigger's answer carries no URL" : "", true, std::nullopt});
  if (!create) {
    add(DeployStep::AttachTrigger,
        Step{fc::requests::create_trigger(name, plan.qualifier), std::nullopt,
             "sent only when GetTrigger answers TriggerNotFound, then GetTrigger again", false, std::nullopt});
  }
  if (plan.qualifier && !create) {
    add(DeployStep::PointTrigger,
        Step{fc::requests::point_trigger(name, *plan.qualifier), std::nullopt,
             "sent only when GetTrigger's answer names another qualifier than " + *plan.qualifier, true, std::nullopt});
  }
  return list;
}

}  // namespace commands
