// `fc create`, `fc update` and `fc deploy`: the plan, the archive it
// names, and the steps sent (or, on a dry run, printed).
#include <algorithm>

#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc.hpp"
#include "commands/fc_deploy_plan.hpp"
#include "commands/fc_upload.hpp"
#include "core/json/json.hpp"
#include "core/logging/log.hpp"
#include "core/sys/clock.hpp"
#include "core/sys/env.hpp"
#include "core/sys/input_file.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "fc/answers.hpp"
#include "fc/api.hpp"
#include "fc/crc64.hpp"
#include "fc/hints.hpp"
#include "fc/pack.hpp"
#include "fc/readiness.hpp"
#include "fc/zip.hpp"
#include "https/client.hpp"

namespace commands {

namespace {

// The archive is read and encoded this much at a time. Each chunk and its
// Base64 text are live while libcurl sends, so the size shows in the peak
// memory of every deployment (3 × 64 KiB cost 0.8 MiB over this); a 48 MiB
// archive is then a few thousand reads per pass, which cost milliseconds.
// A multiple of three.
constexpr std::size_t ARCHIVE_CHUNK = 3 * 4 * 1024;

constexpr char NO_BOOTSTRAP[] =
    " has no bootstrap at its root \xE2\x80\x94 the function starts ./bootstrap, which must listen on --port "
    "(default 9000)";

std::optional<std::string> process_env(const std::string& name) { return sys::env_raw(name.c_str()); }

// Where a folder is packed: TMPDIR as the usual programs read it.
std::string temp_dir() {
  auto dir = sys::env_raw("TMPDIR");
  return dir && !dir->empty() ? *dir : "/tmp";
}

// What an archive holds at its root as bootstrap, and how to name the archive.
struct BootstrapFound {
  fc::BootstrapState state = fc::BootstrapState::Missing;
  fc::CodeSource source = fc::CodeSource::Folder;
  std::string shown;  // the folder or file as given, terminal-safe
};

// Whether an archive can start a function whose start command is
// ./bootstrap: a missing or unrunnable bootstrap is a usage fault, one whose
// mode the archive does not record is only warned about.
Result<> check_bootstrap(const BootstrapFound& found) {
  const std::string flag = found.source == fc::CodeSource::Folder ? "--code " : "--zip ";
  switch (found.state) {
    case fc::BootstrapState::Missing: return usage_fail(flag + found.shown + NO_BOOTSTRAP);
    case fc::BootstrapState::NotExecutable: return usage_fail(fc::bootstrap_not_executable(found.source, found.shown));
    case fc::BootstrapState::ModeNotRecorded:
      logging::log(logging::Level::Warn, "fc", fc::bootstrap_mode_not_recorded(found.shown));
      return {};
    case fc::BootstrapState::Executable: return {};
  }
  return {};
}

// The archive a plan sends, packed or opened and checked.
struct Code {
  std::optional<sys::InputFile> zip;
  // The archive's bootstrap, when the request keeps the function's start
  // command: judged once the function is read and starts ./bootstrap.
  std::optional<BootstrapFound> kept_start;
  // How the archive is named to the user: "--zip FILE" or "--code DIR".
  std::string shown;
  // The archive's CRC-64, once computed.
  std::optional<std::uint64_t> crc64;
  // The object it goes to with --via-oss.
  std::optional<fc::OssCode> uploaded;
};

// The signature, the end records and the central directory are read here,
// nothing is decompressed; the rest of the archive is read while it is
// hashed and sent. Returns what the archive holds as bootstrap.
Result<fc::BootstrapState> check_zip(const sys::InputFile& zip) {
  const std::string shown = "--zip " + text::terminal_safe(zip.path);
  std::string head(std::min<std::uint64_t>(zip.size, fc::ZIP_SIGNATURE_SIZE), '\0');
  auto read = sys::read_input_file_at(zip, 0, head.data(), head.size());
  if (!read) return error_fail(std::move(read).error());
  if (!fc::starts_like_zip(head)) return usage_fail(shown + " is not a zip archive");
  auto directory = fc::read_zip_directory(zip.size, [&zip](std::uint64_t offset, char* buffer, std::size_t count) {
    return sys::read_input_file_at(zip, offset, buffer, count);
  });
  if (!directory) {
    if (directory.error().kind == fc::ZipFault::Kind::Unreadable) return error_fail(directory.error().message);
    return usage_fail(shown + " is not a complete zip archive");
  }
  return directory->bootstrap;
}

// The archive of the plan, packed from its folder or opened, with the
// checks that read it. Runs after every check of the words, before any
// credential is read.
Result<Code> open_code(const DeployPlan& plan) {
  Code code;
  if (plan.folder) {
    auto packed = fc::pack_folder(*plan.folder, temp_dir());
    if (!packed) {
      auto fault = std::move(packed).error();
      if (fault.kind == fc::PackFault::Kind::Usage) return usage_fail(std::move(fault.message));
      return error_fail(std::move(fault.message));
    }
    BootstrapFound found{packed->bootstrap, fc::CodeSource::Folder, text::terminal_safe(*plan.folder)};
    if (plan.start == StartCommand::Set) {
      TRY(check_bootstrap(found));
    } else {
      code.kept_start = std::move(found);
    }
    code.zip.emplace(std::move(packed->archive));
    code.shown = "--code " + text::terminal_safe(*plan.folder);
  } else if (plan.zip_path) {
    auto zip = sys::open_input_file(*plan.zip_path);
    if (!zip) return error_fail(std::move(zip).error());
    TRY_ASSIGN(const auto state, check_zip(*zip));
    BootstrapFound found{state, fc::CodeSource::Archive, text::terminal_safe(zip->path)};
    if (plan.start == StartCommand::Set) {
      TRY(check_bootstrap(found));
    } else {
      code.kept_start = std::move(found);
    }
    code.zip.emplace(std::move(*zip));
    code.shown = "--zip " + text::terminal_safe(code.zip->path);
  }
  if (code.zip) TRY(check_inline_size(plan, code.zip->size, code.shown));
  if (code.zip && plan.via_oss) {
    auto crc = fc::archive_crc64(*code.zip);
    if (!crc) return error_fail(std::move(crc).error());
    code.crc64 = *crc;
    code.uploaded =
        fc::OssCode{plan.via_oss->bucket, code_object_name(*plan.via_oss, plan.name, *crc), std::to_string(*crc)};
  }
  return code;
}

// The steps as they would go, the archive shown by its size and the values
// copied from this process's environment not at all. With --via-oss the
// upload's requests come before the Deploy step, as they are sent.
Result<std::string> dry_steps_with_upload(const DryTarget& target, const DeployPlan& plan, const Code& code,
                                          const DeployStepList& list, const std::vector<DeployStep>& shown) {
  std::vector<Step> before, after;
  bool deployed = false;
  for (std::size_t i = 0; i < list.ids.size(); ++i) {
    if (std::find(shown.begin(), shown.end(), list.ids[i]) == shown.end()) continue;
    deployed = deployed || list.ids[i] == DeployStep::Deploy;
    (deployed ? after : before).push_back(list.steps[i]);
  }
  if (!code.uploaded) return dry_steps(target, before) + dry_steps(target, after);
  TRY_ASSIGN(const std::string upload,
             dry_upload(target, *plan.via_oss, code.uploaded->object, code.zip->size, plan.check == CodeCheck::Skip));
  return dry_steps(target, before) + upload + dry_steps(target, after);
}

// Every step of the list.
std::vector<DeployStep> all_of(const DeployStepList& list) { return list.ids; }

// Every step but the reading a deploy has sent already.
std::vector<DeployStep> after_reading(const DeployStepList& list) {
  std::vector<DeployStep> out;
  for (const auto id : list.ids) {
    if (id != DeployStep::ReadFunction) out.push_back(id);
  }
  return out;
}

Result<> dry_run_deploy(const cli::Parsed& args, const DeployPlan& plan, const Code& code, const DeployStepList& list) {
  TRY_ASSIGN(const auto target, fc_dry_target(args));
  TRY_ASSIGN(const std::string steps, dry_steps_with_upload(target, plan, code, list, all_of(list)));
  sys::out(dry_header(target) + dry_account_lookup(target) + steps);
  return {};
}

// What a deploy given an alias says of a function that does not exist.
std::string no_alias_yet(const DeployPlan& plan, const std::string& region) {
  return "function " + plan.name + " does not exist in " + region + ", so it has no alias " + *plan.qualifier +
         " yet \xE2\x80\x94 deploy it without --qualifier, then make the alias with fc publish and fc alias";
}

// A deploy's dry run: the reading, then both paths it could take.
Result<> dry_run_both(const cli::Parsed& args, const DeployPlan& plan, const Code& code, const DeployStepList& create,
                      const DeployStepList& update) {
  TRY_ASSIGN(const auto target, fc_dry_target(args));
  TRY_ASSIGN(const std::string read, dry_steps_with_upload(target, plan, code, update, {DeployStep::ReadFunction}));
  std::string out = dry_header(target) + dry_account_lookup(target) + read;
  out += "when function " + plan.name + " does not exist (GetFunction answers 404 FunctionNotFound), as fc create:\n";
  if (plan.qualifier) {
    out += "  nothing more is sent: " + no_alias_yet(plan, target.region) + "\n";
  } else {
    TRY_ASSIGN(const std::string created, dry_steps_with_upload(target, plan, code, create, all_of(create)));
    out += created;
  }
  TRY_ASSIGN(const std::string updated, dry_steps_with_upload(target, plan, code, update, after_reading(update)));
  out += "when it exists, as fc update:\n" + updated;
  sys::out(out);
  return {};
}

void print_url_or_advice(const Result<std::string>& url, const std::string& name) {
  if (url) {
    sys::out("url: " + *url + "\n");
  } else {
    sys::out("(url lookup failed: " + url.error().message + " \xE2\x80\x94 try `fc url " + name + "` in a moment)\n");
  }
}

// The URL in a GetTrigger answer, the request the plan's step.
Result<std::string> read_url(const FcTarget& target, const Step& step) {
  TRY_ASSIGN(const auto answer, send_step(target, step));
  return fc::url_in_trigger(answer);
}

// The trigger's reading once it serves the plan's alias: a trigger that
// serves another (or none named) is pointed at it, its answer then being
// the reading.
Result<json::Value> point_trigger(const FcTarget& target, const DeployPlan& plan, const Step& point,
                                  json::Value trigger) {
  if (fc::string_or(trigger, "qualifier", "") == *plan.qualifier) return trigger;
  auto pointed = send_step(target, point);
  if (!pointed) {
    return error_fail("pointing the HTTP trigger of function " + plan.name + " at alias " + *plan.qualifier +
                      " failed: " + pointed.error().message);
  }
  sys::out("pointed the HTTP trigger at alias " + *plan.qualifier + "\n");
  // An answer without the URL leaves the one read before.
  if (fc::url_in_trigger(*pointed)) return std::move(*pointed);
  return trigger;
}

// The URL once the function is deployed. An update of a function whose
// trigger is missing (a create whose trigger step failed) attaches it; one
// given an alias points the trigger at it.
Result<> report_url(const FcTarget& target, const DeployPlan& plan, const DeployStepList& list) {
  const std::string& name = plan.name;
  const Step& read = *list.find(DeployStep::ReadTrigger);
  const Step* point = list.find(DeployStep::PointTrigger);
  if (point) {
    auto trigger = send_step(target, read);
    const Step* attach = list.find(DeployStep::AttachTrigger);
    if (!trigger && attach && is_answer_status(trigger.error(), 404) &&
        answer_code(trigger.error()) == "TriggerNotFound") {
      // Attached with the alias in its body: nothing to point afterwards.
      auto attached = send_step(target, *attach);
      if (!attached)
        return error_fail("attaching the HTTP trigger of function " + name + " failed: " + attached.error().message);
      sys::out("attached anonymous HTTP trigger, serving alias " + *plan.qualifier + "\n");
      print_url_or_advice(read_url(target, read), name);
      return {};
    }
    if (!trigger) {
      return error_fail("reading the HTTP trigger of function " + name + " failed, so it was not pointed at alias " +
                        *plan.qualifier + ": " + trigger.error().message);
    }
    TRY_ASSIGN(const auto serving, point_trigger(target, plan, *point, std::move(*trigger)));
    print_url_or_advice(fc::url_in_trigger(serving), name);
    return {};
  }
  auto url = read_url(target, read);
  const Step* attach = list.find(DeployStep::AttachTrigger);
  if (!url && attach && is_answer_status(url.error(), 404) && answer_code(url.error()) == "TriggerNotFound") {
    auto trigger = send_step(target, *attach);
    if (!trigger)
      return error_fail("attaching the HTTP trigger of function " + name + " failed: " + trigger.error().message);
    sys::out("attached anonymous HTTP trigger\n");
    url = read_url(target, read);
  }
  print_url_or_advice(url, name);
  return {};
}

// A wait on the function, `waiting` saying what for, each reading the
// step's request. On a terminal one line on standard error tells how it
// goes, rewritten in place and blanked at the end.
template <class Wait>
auto with_progress(const FcTarget& target, const Step& step, const std::string& waiting, const Wait& wait) {
  const bool terminal = sys::stderr_is_terminal();
  std::size_t shown = 0;
  auto report = [&](const fc::FunctionState& state, std::uint64_t waited_ms) {
    if (!terminal) return;
    std::string line = waiting + ": " + fc::state_words(state) + " (" + std::to_string(waited_ms / 1000) + " s)";
    const std::size_t width = line.size();
    if (width < shown) line.append(shown - width, ' ');
    shown = std::max(shown, width);
    sys::err("\r" + line);
  };
  auto read = [&] { return send_step(target, step); };
  auto outcome = wait(read, fc::WaitClock{sys::monotonic_ms, sys::sleep_ms}, report);
  if (shown > 0) sys::err("\r" + std::string(shown, ' ') + "\r");
  return outcome;
}

// The wait until the function serves. `after_limit` ends the message of a
// limit passed.
Result<> wait_until_serving(const FcTarget& target, const DeployPlan& plan, const Step& step, const json::Value& first,
                            const std::string& after_limit = "") {
  const std::string& name = plan.name;
  return with_progress(target, step, "waiting for function " + name + " to be ready",
                       [&](const fc::FunctionRead& read, const fc::WaitClock& clock, const fc::WaitReport& report) {
                         return fc::wait_until_ready(name, first, *plan.wait_seconds, read, clock, report, after_limit);
                       });
}

// The wait for an update in progress to end, before another is sent; the
// last reading is the function as it is then.
Result<json::Value> wait_until_updated(const FcTarget& target, const DeployPlan& plan, const Step& step,
                                       const json::Value& first) {
  const std::string& name = plan.name;
  return with_progress(target, step, "waiting for the update in progress of function " + name,
                       [&](const fc::FunctionRead& read, const fc::WaitClock& clock, const fc::WaitReport& report) {
                         return fc::wait_for_update(name, first, *plan.wait_seconds, read, clock, report);
                       });
}

// An UpdateFunction or its reading refused: a function that does not exist
// and an update that meets another are told as such, with the way on.
Fail update_failure(Fail fail, const std::string& name, const std::string& region) {
  if (is_missing_function(fail)) {
    return Fail::error("function " + name + " does not exist in " + region + " \xE2\x80\x94 use fc create " + name);
  }
  if (is_answer_status(fail, 409) && answer_code(fail) == "ConcurrentUpdateError") {
    return Fail::error("another update of function " + name +
                       " is in progress (HTTP 409 ConcurrentUpdateError) \xE2\x80\x94 run this update again once it "
                       "has finished (see `fc info " +
                       name + "`)");
  }
  return fail;
}

// The body is produced twice from the archive, never held: once for its
// hash, which the signature needs before anything is sent, and once while
// it is sent.
Result<json::Value> send_with_archive(const FcTarget& target, openapi::Request request, fc::BodyLayout layout,
                                      const sys::InputFile& zip) {
  auto stream_body = [&] {
    return fc::body_stream(layout, zip.size, ARCHIVE_CHUNK,
                           [&zip](std::uint64_t offset, char* buffer, std::size_t count) {
                             return sys::read_input_file_at(zip, offset, buffer, count);
                           });
  };
  fc::BodyStream hashed = stream_body();
  auto digest = fc::body_sha256(hashed);
  if (!digest) return error_fail(std::move(digest).error());
  const std::uint64_t size = fc::body_size(hashed);
  hashed = fc::BodyStream{};  // its buffers are not needed while sending

  fc::BodyStream sent = stream_body();
  https::BodySource source{size,
                           [&sent](char* buffer, std::size_t max) { return fc::next_body_bytes(sent, buffer, max); }};
  // A request the server asks to be sent again reads the archive again from its start.
  request.streamed = openapi::StreamedBody{std::move(*digest), &source, [&] { sent = stream_body(); }};
  return send_fc(target, std::move(request), openapi::Progress::Shown);
}

// The alias the trigger is to serve must exist before anything is changed.
Result<> check_alias(const FcTarget& target, const DeployPlan& plan, const Step& step) {
  auto alias = send_step(target, step);
  if (alias) return {};
  Fail fail = std::move(alias).error();
  if (is_missing_function(fail)) return unexpected(update_failure(std::move(fail), plan.name, target.signer.region));
  if (!is_answer_status(fail, 404)) return unexpected(std::move(fail));
  const std::string code = answer_code(fail).empty() ? "" : " " + text::terminal_safe(answer_code(fail));
  return error_fail("function " + plan.name + " has no alias " + *plan.qualifier + " (HTTP 404" + code +
                    ") \xE2\x80\x94 make it with `fc alias " + plan.name + " " + *plan.qualifier +
                    " VERSION` (a version from `fc publish " + plan.name + "`), then deploy again");
}

// The steps of the plan after the function's reading, when it was read
// (an update's unchanged check, or a deploy's reading): each sent as the
// dry run shows it, the answers deciding which of them go.
Result<> run_steps(const FcTarget& target, const DeployPlan& plan, const Code& code, const DeployStepList& list,
                   std::optional<json::Value> reading) {
  const bool create = plan.kind == fc::Deployment::Create;
  const std::string& name = plan.name;
  const std::string& region = target.signer.region;
  const Step* alias = list.find(DeployStep::CheckAlias);
  // An archive the function runs already is not sent again. The reading
  // that tells is also the function's state: what an unchanged update
  // reports, and whether another update must end first.
  bool send_archive = code.zip.has_value();
  if (reading) {
    json::Value current = std::move(*reading);
    if (code.kept_start && fc::starts_bootstrap(current)) TRY(check_bootstrap(*code.kept_start));
    TRY_ASSIGN(auto state, fc::read_state(name, current));
    const Step* wait_for_update = list.find(DeployStep::WaitForUpdate);
    if (fc::is_updating(state) && wait_for_update) {
      TRY_ASSIGN(current, wait_until_updated(target, plan, *wait_for_update, current));
      TRY_ASSIGN(state, fc::read_state(name, current));
    }
    if (alias) TRY(check_alias(target, plan, *alias));
    alias = nullptr;
    const auto checksum = code.zip && plan.check == CodeCheck::Compare ? fc::code_checksum(current) : std::nullopt;
    if (checksum) {
      auto crc = code.crc64 ? Expected<std::uint64_t, std::string>(*code.crc64) : fc::archive_crc64(*code.zip);
      if (!crc) return error_fail(std::move(crc).error());
      if (*checksum == std::to_string(*crc)) {
        send_archive = false;
        if (!plan.settings_given) {
          if (state.readiness == fc::Readiness::Failed) {
            return error_fail("function " + name + " is in state Failed: " + text::terminal_safe(state.reason) +
                              " \xE2\x80\x94 its code is unchanged; fix the code, or pass --force to send it again");
          }
          sys::out("function " + name + " unchanged (code checksum " + text::terminal_safe(*checksum) +
                   "), nothing sent\n");
          const Step* wait = list.find(DeployStep::WaitUntilReady);
          if (wait && (state.state == "Pending" || fc::is_updating(state))) {
            TRY(wait_until_serving(target, plan, *wait, current));
          }
          return report_url(target, plan, list);
        }
      }
    }
  }
  if (alias) TRY(check_alias(target, plan, *alias));

  const Step* deploy_step = list.find(DeployStep::Deploy);
  // Only the alias served changes.
  if (!deploy_step) return report_url(target, plan, list);
  openapi::Request request = deploy_step->request;
  // The function is touched only once its code is stored whole.
  if (send_archive && code.uploaded) {
    TRY(upload_code(target.signer, *plan.via_oss, code.uploaded->object, *code.zip, *code.crc64,
                    plan.check == CodeCheck::Skip));
  }
  Result<json::Value> function = [&]() -> Result<json::Value> {
    if (send_archive && code.uploaded) return send_fc(target, std::move(request));
    if (send_archive) {
      return send_with_archive(target, std::move(request), fc::function_body_layout(plan.kind, name, plan.settings),
                               *code.zip);
    }
    // The archive is left out; the body is the one without it.
    request.body = fc::function_body_without_archive(plan.kind, name, plan.settings, plan.oss);
    return send_fc(target, std::move(request));
  }();
  if (!function) {
    Fail fail = std::move(function).error();
    if (send_archive && !code.uploaded) fail = fc::with_oss_hint(std::move(fail));
    if (const auto& log = plan.settings.log) {
      fail = fc::with_log_target_hint(std::move(fail), log->project, log->logstore, region);
    }
    return unexpected(create ? fc::with_update_hint(std::move(fail), name)
                             : update_failure(std::move(fail), name, region));
  }
  const json::Value& answer = *function;

  if (create) {
    sys::out("created function " + fc::string_or(answer, "functionName", name) + " (" +
             fc::string_or(answer, "runtime", "?") + ")\n");
  } else {
    sys::out("updated function " + fc::string_or(answer, "functionName", name) + " (lastModified " +
             fc::string_or(answer, "lastModifiedTime", "?") + ")\n");
  }
  if (const Step* wait = list.find(DeployStep::WaitUntilReady)) {
    // A create that stops here has no trigger yet.
    TRY(wait_until_serving(target, plan, *wait, answer, create ? "; " + fc::trigger_advice(name) : ""));
  }

  if (const Step* create_trigger = list.find(DeployStep::CreateTrigger)) {
    auto trigger = send_step(target, *create_trigger);
    if (trigger) {
      sys::out("attached anonymous HTTP trigger\n");
      // An answer that carries the URL saves the lookup.
      if (auto url = fc::url_in_trigger(*trigger)) {
        sys::out("url: " + *url + "\n");
        return {};
      }
    } else if (is_answer_status(trigger.error(), 409)) {
      // A trigger of that name exists already: the function can serve.
      sys::out("trigger step failed (function exists): " + trigger.error().message + "\n");
    } else {
      return error_fail("function " + name + " was created, but its HTTP trigger was not: " + trigger.error().message +
                        " \xE2\x80\x94 run `fc update " + name + " \xE2\x80\xA6` to attach it");
    }
  }
  return report_url(target, plan, list);
}

// The real run of fc create or fc update: the reading of the unchanged
// check, when the plan makes one, then the steps.
Result<> run_deploy(const cli::Parsed& args, const DeployPlan& plan, const Code& code, const DeployStepList& list) {
  TRY_ASSIGN(const auto target, fc_target(args));
  std::optional<json::Value> reading;
  if (const Step* read = list.find(DeployStep::ReadFunction)) {
    auto answer = send_step(target, *read);
    if (!answer) return unexpected(update_failure(std::move(answer).error(), plan.name, target.signer.region));
    reading = std::move(*answer);
  }
  return run_steps(target, plan, code, list, std::move(reading));
}

// The plan first, then the archive it names, then the steps: printed on a
// dry run, sent otherwise.
Result<> deploy(const cli::Parsed& args, Verb verb) {
  TRY_ASSIGN(const auto plan, plan_deploy(args, verb, process_env));
  TRY_ASSIGN(const auto code, open_code(plan));
  const auto size = code.zip ? std::optional<std::uint64_t>(code.zip->size) : std::nullopt;
  const auto list = deploy_steps(plan, size, code.uploaded);
  if (!plan.decide) {
    if (plan.dry_run) return dry_run_deploy(args, plan, code, list);
    return run_deploy(args, plan, code, list);
  }
  // A deploy: the function's reading decides which path is taken.
  const DeployPlan create_plan = as_create(plan);
  const auto create_list = deploy_steps(create_plan, size, code.uploaded);
  if (plan.dry_run) return dry_run_both(args, plan, code, create_list, list);
  TRY_ASSIGN(const auto target, fc_target(args));
  auto reading = send_step(target, *list.find(DeployStep::ReadFunction));
  if (reading) return run_steps(target, plan, code, list, std::move(*reading));
  if (!is_missing_function(reading.error())) return unexpected(std::move(reading).error());
  if (plan.qualifier) return error_fail(no_alias_yet(plan, target.signer.region));
  // A new function starts ./bootstrap: the archive must hold one.
  if (code.kept_start) TRY(check_bootstrap(*code.kept_start));
  return run_steps(target, create_plan, code, create_list, std::nullopt);
}

}  // namespace

Result<> fc_create(const cli::Parsed& args) { return deploy(args, Verb::Create); }
Result<> fc_update(const cli::Parsed& args) { return deploy(args, Verb::Update); }
Result<> fc_deploy(const cli::Parsed& args) { return deploy(args, Verb::Deploy); }

}  // namespace commands
