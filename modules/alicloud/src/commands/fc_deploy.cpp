#include "commands/fc_deploy.hpp"

#include <algorithm>
#include <cctype>

#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc.hpp"
#include "fc/api.hpp"
#include "fc/crc64.hpp"
#include "fc/readiness.hpp"
#include "fc/names.hpp"
#include "fc/pack.hpp"
#include "fc/zip.hpp"
#include "openapi/products.hpp"
#include "https/client.hpp"
#include "core/json/json.hpp"
#include "core/logging/log.hpp"
#include "core/sys/archive.hpp"
#include "core/sys/clock.hpp"
#include "core/sys/env.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/utf8.hpp"

namespace commands {

namespace flags = cli::flags;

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

// Whether an update first asks the service for the checksum of the code it
// runs, to leave out an archive it has already.
enum class CodeCheck { Compare, Skip };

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
    case fc::BootstrapState::Missing:
      return usage_fail(flag + found.shown + NO_BOOTSTRAP);
    case fc::BootstrapState::NotExecutable:
      return usage_fail(fc::bootstrap_not_executable(found.source, found.shown));
    case fc::BootstrapState::ModeNotRecorded:
      logging::log(logging::Level::Warn, "fc", fc::bootstrap_mode_not_recorded(found.shown));
      return {};
    case fc::BootstrapState::Executable:
      return {};
  }
  return {};
}

struct Prepared {
  std::string name;
  fc::DeploySettings settings;  // the numbers only: the environment needs the identity lookup first
  std::optional<sys::Archive> zip;
  std::optional<fc::OssCode> oss;
  bool settings_given = false;  // any setting flag, the environment ones included
  CodeCheck check = CodeCheck::Compare;
  std::optional<std::uint64_t> wait_seconds;  // none with --no-wait
  // The archive's bootstrap, when the request keeps the function's start
  // command: judged once the function is read and starts ./bootstrap.
  std::optional<BootstrapFound> kept_start;
};

// Whether the request sets the function's start command, "./bootstrap":
// always on create, and on update when the port (the other half of the
// same setting) is given.
enum class StartCommand { Set, Kept };

// The signature, the end records and the central directory are read here,
// nothing is decompressed; the rest of the archive is read while it is
// hashed and sent. Returns what the archive holds as bootstrap.
Result<fc::BootstrapState> check_zip(const sys::Archive& zip) {
  const std::string shown = "--zip " + text::terminal_safe(zip.path);
  std::string head(std::min<std::uint64_t>(zip.size, fc::ZIP_SIGNATURE_SIZE), '\0');
  auto read = sys::read_archive_at(zip, 0, head.data(), head.size());
  if (!read) return error_fail(std::move(read).error());
  if (!fc::starts_like_zip(head)) return usage_fail(shown + " is not a zip archive");
  auto directory = fc::read_zip_directory(zip.size, [&zip](std::uint64_t offset, char* buffer, std::size_t count) {
    return sys::read_archive_at(zip, offset, buffer, count);
  });
  if (!directory) {
    if (directory.error().kind == fc::ZipFault::Kind::Unreadable) return error_fail(directory.error().message);
    return usage_fail(shown + " is not a complete zip archive");
  }
  return directory->bootstrap;
}

// The checks common to both deployments, in the order that keeps usage
// faults and unreadable archives ahead of any request.
Result<Prepared> prepare(const cli::Parsed& args, fc::Deployment kind) {
  const bool create = kind == fc::Deployment::Create;
  Prepared prepared;
  prepared.name = args.positionals[0];
  if (!fc::is_function_name(prepared.name)) return usage_fail(fc::bad_function_name(prepared.name));
  const auto zip_path = args.value(flags::ZIP);
  const auto code_dir = args.value(flags::CODE);
  const auto oss_word = args.value(flags::OSS);
  if (zip_path && code_dir) return usage_fail("--zip FILE and --code DIR are two ways to give the code: give one");
  if (oss_word && (zip_path || code_dir)) {
    return usage_fail(std::string("--oss BUCKET/OBJECT and ") + (zip_path ? "--zip FILE" : "--code DIR") +
                      " are two ways to give the code: give one");
  }
  prepared.settings_given = args.value(flags::PORT) || args.value(flags::MEMORY) || args.value(flags::TIMEOUT) ||
                            !args.all(flags::ENV).empty() || !args.all(flags::ENV_FROM).empty();
  // The table requires one of --zip, --code and --oss of fc create; an
  // update may change settings alone.
  if (!create && !zip_path && !code_dir && !oss_word && !prepared.settings_given) {
    return usage_fail("fc update needs --zip FILE, --code DIR, --oss BUCKET/OBJECT or a setting to change");
  }
  if (oss_word) {
    prepared.oss = fc::parse_oss_location(*oss_word);
    if (!prepared.oss) return usage_fail("--oss wants BUCKET/OBJECT, got " + text::quoted(*oss_word));
  }
  if (args.on(flags::FORCE) && !zip_path && !code_dir) {
    return usage_fail("--force goes with --zip FILE or --code DIR: it sends the archive unchecked");
  }
  fc::DeploySettings& settings = prepared.settings;
  settings.port = args.number(flags::PORT);
  settings.memory = args.number(flags::MEMORY);
  settings.timeout = args.number(flags::TIMEOUT);
  const auto wait = args.number(flags::WAIT_SECONDS);
  static_assert(flags::WAIT_SECONDS.range.max == fc::MAX_WAIT_SECONDS, "the flag's range is the longest wait");
  if (wait && args.on(flags::NO_WAIT)) return usage_fail("give either --wait-seconds N or --no-wait, not both");
  if (!args.on(flags::NO_WAIT)) prepared.wait_seconds = wait.value_or(fc::DEFAULT_WAIT_SECONDS);
  if (args.on(flags::FORCE)) prepared.check = CodeCheck::Skip;
  const StartCommand start =
      kind == fc::Deployment::Create || settings.port ? StartCommand::Set : StartCommand::Kept;
  if (code_dir) {
    auto packed = fc::pack_folder(*code_dir, temp_dir());
    if (!packed) {
      auto fault = std::move(packed).error();
      if (fault.kind == fc::PackFault::Kind::Usage) return usage_fail(std::move(fault.message));
      return error_fail(std::move(fault.message));
    }
    BootstrapFound found{packed->bootstrap, fc::CodeSource::Folder, text::terminal_safe(*code_dir)};
    if (start == StartCommand::Set) {
      TRY(check_bootstrap(found));
    } else {
      prepared.kept_start = std::move(found);
    }
    prepared.zip.emplace(std::move(packed->archive));
  } else if (zip_path) {
    auto zip = sys::open_archive(*zip_path);
    if (!zip) return error_fail(std::move(zip).error());
    TRY_ASSIGN(const auto state, check_zip(*zip));
    BootstrapFound found{state, fc::CodeSource::Archive, text::terminal_safe(zip->path)};
    if (start == StartCommand::Set) {
      TRY(check_bootstrap(found));
    } else {
      prepared.kept_start = std::move(found);
    }
    prepared.zip.emplace(std::move(*zip));
  }
  return prepared;
}

// The requests of a deployment as they would go, the archive shown by its
// size and the values copied from this process's environment not at all.
// The waits for readiness are left out: they only read the function again.
Result<> dry_run_deploy(const cli::Parsed& args, fc::Deployment kind, Prepared& prepared) {
  const bool create = kind == fc::Deployment::Create;
  const std::string& name = prepared.name;
  TRY_ASSIGN(auto environment, environment_map(args, process_env));
  for (auto& [key, value] : environment) {
    for (const auto& from : args.all(flags::ENV_FROM)) {
      if (key == from) value = std::string(HIDDEN);
    }
  }
  if (!environment.empty()) prepared.settings.environment = std::move(environment);
  TRY_ASSIGN(const auto target, dry_target(args));

  auto fc_request = [&](std::string method, std::string path, std::string action) {
    return dry_product_request(target, openapi::FC, std::move(method), std::move(path), std::move(action));
  };
  std::string out = dry_header(target) + dry_account_lookup(target);
  if (!create && prepared.zip && prepared.check == CodeCheck::Compare) {
    out += dry_request(target, fc_request("GET", fc::path("functions", name), "GetFunction"));
  }
  auto deployment = fc_request(create ? "POST" : "PUT", create ? fc::path("functions") : fc::path("functions", name),
                               create ? "CreateFunction" : "UpdateFunction");
  if (prepared.zip) {
    const fc::BodyLayout layout = fc::function_body_layout(kind, name, prepared.settings);
    out += dry_request(target, deployment,
                       layout.head + "<zip: " + std::to_string(prepared.zip->size) + " bytes>" + layout.tail);
  } else {
    deployment.body = fc::function_body_without_archive(kind, name, prepared.settings, prepared.oss);
    out += dry_request(target, deployment);
  }
  if (create) {
    auto trigger = fc_request("POST", fc::path("functions", name, "triggers"), "CreateTrigger");
    trigger.body = fc::trigger_body();
    out += dry_request(target, trigger);
  }
  out += dry_request(target, fc_request("GET", fc::path("functions", name, "triggers", "http"), "GetTrigger"));
  sys::out(out);
  return {};
}

Result<json::Value> create_trigger(const FcTarget& target, const std::string& name) {
  openapi::Request request;
  request.path = fc::path("functions", name, "triggers");
  request.action = "CreateTrigger";
  request.body = fc::trigger_body();
  return send_fc(target, std::move(request));
}

void print_url_or_advice(const Result<std::string>& url, const std::string& name) {
  if (url) {
    sys::out("url: " + *url + "\n");
  } else {
    sys::out("(url lookup failed: " + url.error().message + " \xE2\x80\x94 try `fc url " + name + "` in a moment)\n");
  }
}

// The URL once the function is deployed. An update of a function whose
// trigger is missing (a create whose trigger step failed) attaches it.
Result<> report_url(const FcTarget& target, const std::string& name, fc::Deployment kind) {
  auto url = trigger_url(target, name);
  if (!url && kind == fc::Deployment::Update && is_answer_status(url.error(), 404) &&
      answer_code(url.error()) == "TriggerNotFound") {
    auto trigger = create_trigger(target, name);
    if (!trigger) return error_fail("attaching the HTTP trigger of function " + name + " failed: " + trigger.error().message);
    sys::out("attached anonymous HTTP trigger\n");
    url = trigger_url(target, name);
  }
  print_url_or_advice(url, name);
  return {};
}

// A wait on the function, `waiting` saying what for. On a terminal one line
// on standard error tells how it goes, rewritten in place and blanked at the
// end.
template <class Wait>
auto with_progress(const FcTarget& target, const std::string& name, const std::string& waiting, const Wait& wait) {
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
  auto read = [&] { return get_function(target, name); };
  auto outcome = wait(read, fc::WaitClock{sys::monotonic_ms, sys::sleep_ms}, report);
  if (shown > 0) sys::err("\r" + std::string(shown, ' ') + "\r");
  return outcome;
}

// The wait until the function serves. `after_limit` ends the message of a
// limit passed.
Result<> wait_until_serving(const FcTarget& target, const std::string& name, const json::Value& first,
                            std::uint64_t limit_seconds, const std::string& after_limit = "") {
  return with_progress(target, name, "waiting for function " + name + " to be ready",
                       [&](const fc::FunctionRead& read, const fc::WaitClock& clock, const fc::WaitReport& report) {
                         return fc::wait_until_ready(name, first, limit_seconds, read, clock, report, after_limit);
                       });
}

// The wait for an update in progress to end, before another is sent; the
// last reading is the function as it is then.
Result<json::Value> wait_until_updated(const FcTarget& target, const std::string& name, const json::Value& first,
                                       std::uint64_t limit_seconds) {
  return with_progress(target, name, "waiting for the update in progress of function " + name,
                       [&](const fc::FunctionRead& read, const fc::WaitClock& clock, const fc::WaitReport& report) {
                         return fc::wait_for_update(name, first, limit_seconds, read, clock, report);
                       });
}

// Whether the function's start command is ./bootstrap, as this tool sets it.
bool starts_bootstrap(const json::Value& function) {
  const json::Value* command = function.is_object() ? json::pointer(function, "/customRuntimeConfig/command") : nullptr;
  return command && command->is_array() && !command->empty() && command->front().is_string() &&
         command->front().get_ref<const std::string&>() == "./bootstrap";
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
                       "has finished (see `fc info " + name + "`)");
  }
  return fail;
}

// The body is produced twice from the archive, never held: once for its
// hash, which the signature needs before anything is sent, and once while
// it is sent.
Result<json::Value> send_with_archive(const FcTarget& target, openapi::Request request, fc::BodyLayout layout,
                                      const sys::Archive& zip) {
  auto stream_body = [&] {
    return fc::body_stream(layout, zip.size, ARCHIVE_CHUNK, [&zip](std::uint64_t offset, char* buffer, std::size_t count) {
      return sys::read_archive_at(zip, offset, buffer, count);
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

// The checksum the service keeps of the function's code, as its decimal text.
std::optional<std::string> code_checksum(const json::Value& function) {
  const json::Value* checksum = function.is_object() ? json::pointer(function, "/codeChecksum") : nullptr;
  if (!checksum) return std::nullopt;
  if (checksum->is_string() && !checksum->get_ref<const std::string&>().empty()) return checksum->get<std::string>();
  if (checksum->is_number_unsigned()) return std::to_string(checksum->get<std::uint64_t>());
  return std::nullopt;
}

Result<> deploy(const cli::Parsed& args, fc::Deployment kind) {
  const bool create = kind == fc::Deployment::Create;
  TRY_ASSIGN(auto prepared, prepare(args, kind));
  const std::string& name = prepared.name;
  if (args.on(flags::DRY_RUN)) return dry_run_deploy(args, kind, prepared);
  // The --env words are checked before the identity lookup sends anything.
  TRY_ASSIGN(auto environment, environment_map(args, process_env));
  TRY_ASSIGN(const auto target, fc_target(args));
  fc::DeploySettings& settings = prepared.settings;
  // Every --env or --env-from given adds an entry, so an empty map means
  // none was given and the function's environment stays as it is.
  if (!environment.empty()) settings.environment = std::move(environment);

  const std::string& region = target.signer.region;
  // An archive the function runs already is not sent again. The reading
  // that tells is also the function's state: what an unchanged update
  // reports, and whether another update must end first.
  bool send_archive = prepared.zip.has_value();
  if (!create && send_archive && prepared.check == CodeCheck::Compare) {
    auto reading = get_function(target, name);
    if (!reading) return unexpected(update_failure(std::move(reading).error(), name, region));
    json::Value current = std::move(*reading);
    if (prepared.kept_start && starts_bootstrap(current)) TRY(check_bootstrap(*prepared.kept_start));
    TRY_ASSIGN(auto state, fc::read_state(name, current));
    if (fc::is_updating(state) && prepared.wait_seconds) {
      TRY_ASSIGN(current, wait_until_updated(target, name, current, *prepared.wait_seconds));
      TRY_ASSIGN(state, fc::read_state(name, current));
    }
    if (const auto checksum = code_checksum(current)) {
      auto crc = fc::archive_crc64(*prepared.zip);
      if (!crc) return error_fail(std::move(crc).error());
      if (*checksum == std::to_string(*crc)) {
        send_archive = false;
        if (!prepared.settings_given) {
          if (state.readiness == fc::Readiness::Failed) {
            return error_fail("function " + name + " is in state Failed: " + text::terminal_safe(state.reason) +
                              " \xE2\x80\x94 its code is unchanged; fix the code, or pass --force to send it again");
          }
          sys::out("function " + name + " unchanged (code checksum " + text::terminal_safe(*checksum) +
                   "), nothing sent\n");
          if (prepared.wait_seconds && (state.state == "Pending" || fc::is_updating(state))) {
            TRY(wait_until_serving(target, name, current, *prepared.wait_seconds));
          }
          return report_url(target, name, kind);
        }
      }
    }
  }

  openapi::Request request;
  request.method = create ? "POST" : "PUT";
  request.path = create ? fc::path("functions") : fc::path("functions", name);
  request.action = create ? "CreateFunction" : "UpdateFunction";
  Result<json::Value> function = [&]() -> Result<json::Value> {
    if (send_archive) {
      return send_with_archive(target, std::move(request), fc::function_body_layout(kind, name, settings), *prepared.zip);
    }
    request.body = fc::function_body_without_archive(kind, name, settings, prepared.oss);
    return send_fc(target, std::move(request));
  }();
  if (!function) {
    Fail fail = std::move(function).error();
    if (send_archive) fail = with_oss_hint(std::move(fail));
    return unexpected(create ? with_update_hint(std::move(fail), name) : update_failure(std::move(fail), name, region));
  }
  const json::Value& answer = *function;

  if (create) {
    sys::out("created function " + fc::string_or(answer, "functionName", name) + " (" +
             fc::string_or(answer, "runtime", "?") + ")\n");
  } else {
    sys::out("updated function " + fc::string_or(answer, "functionName", name) + " (lastModified " +
             fc::string_or(answer, "lastModifiedTime", "?") + ")\n");
  }
  if (prepared.wait_seconds) {
    // A create that stops here has no trigger yet.
    TRY(wait_until_serving(target, name, answer, *prepared.wait_seconds, create ? "; " + trigger_advice(name) : ""));
  }

  if (create) {
    auto trigger = create_trigger(target, name);
    if (trigger) {
      sys::out("attached anonymous HTTP trigger\n");
      // An answer that carries the URL saves the lookup.
      if (auto url = url_in_trigger(*trigger)) {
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
  return report_url(target, name, kind);
}

}  // namespace

namespace {
// The answer's body may end the message with a line feed; a hint goes on
// the body's last line.
void trim_end(std::string& message) {
  while (!message.empty() &&
         (message.back() == '\n' || message.back() == '\r' || message.back() == ' ' || message.back() == '\t')) {
    message.pop_back();
  }
}

bool contains_folded(std::string_view text, std::string_view lower_word) {
  std::string folded(text);
  for (auto& c : folded) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return folded.find(lower_word) != std::string::npos;
}
}  // namespace

Fail with_update_hint(Fail fail, std::string_view name) {
  if (!fail.is_status(409)) return fail;
  trim_end(fail.message);
  fail.message += " \xE2\x80\x94 use `fc update " + text::terminal_safe(name) + "`";
  return fail;
}

Fail with_oss_hint(Fail fail) {
  // The service answers an archive past its inline limit with 413, or with
  // 400 and a message such as "Code size exceeds the maximum allowed length"
  // or "payload size exceeds maximum allowed size".
  const bool too_large =
      fail.is_status(413) || (fail.is_status(400) && contains_folded(fail.http->message, "size exceeds"));
  if (!too_large) return fail;
  trim_end(fail.message);
  fail.message += " \xE2\x80\x94 upload the archive to OSS and deploy it with --oss BUCKET/OBJECT";
  return fail;
}

Result<fc::EnvMap> environment_map(const cli::Parsed& args, const EnvLookup& lookup) {
  fc::EnvMap map;
  auto put = [&](std::string key, std::string value) {
    for (auto& entry : map) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    map.emplace_back(std::move(key), std::move(value));
  };
  for (const auto& word : args.all(flags::ENV)) {
    auto eq = word.find('=');
    if (eq == std::string::npos) return usage_fail("--env wants K=V, got " + text::quoted(word));
    put(word.substr(0, eq), word.substr(eq + 1));
  }
  for (const auto& name : args.all(flags::ENV_FROM)) {
    auto value = lookup(name);
    if (!value || !util::utf8::is_valid(*value)) {
      return error_fail("--env-from " + text::quoted(name) + ": not set in this environment");
    }
    // Set but empty is a different slip from a name never exported.
    if (value->empty()) return error_fail("--env-from " + text::quoted(name) + ": is empty in this environment");
    if (util::utf8::trim(*value).empty()) {
      return error_fail("--env-from " + text::quoted(name) + ": holds only white space in this environment");
    }
    // A server that quotes the request back must not show it.
    sys::keep_secret(*value);
    put(name, std::move(*value));
  }
  return map;
}

Result<> fc_create(const cli::Parsed& args) { return deploy(args, fc::Deployment::Create); }
Result<> fc_update(const cli::Parsed& args) { return deploy(args, fc::Deployment::Update); }

}  // namespace commands
