#include "commands/fc_deploy.hpp"

#include <algorithm>

#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc.hpp"
#include "fc/api.hpp"
#include "fc/names.hpp"
#include "fc/pack.hpp"
#include "fc/zip.hpp"
#include "openapi/products.hpp"
#include "https/client.hpp"
#include "https/outcome_error.hpp"
#include "json/json.hpp"
#include "sys/archive.hpp"
#include "sys/env.hpp"
#include "sys/io.hpp"
#include "text/text.hpp"
#include "core/util/utf8.hpp"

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

struct Prepared {
  std::string name;
  fc::DeploySettings settings;  // the numbers only: the environment needs the identity lookup first
  sys::Archive zip;
};

// Whether the request sets the function's start command, "./bootstrap":
// always on create, and on update when the port (the other half of the
// same setting) is given.
enum class StartCommand { Set, Kept };

// The signature, the end records and the central directory are read here,
// nothing is decompressed; the rest of the archive is read while it is
// hashed and sent.
Result<> check_zip(const sys::Archive& zip, StartCommand start) {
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
  if (start == StartCommand::Set && !directory->bootstrap_at_root) return usage_fail(shown + NO_BOOTSTRAP);
  return {};
}

// The checks common to both deployments, in the order that keeps usage
// faults and unreadable archives ahead of any request.
Result<Prepared> prepare(const cli::Parsed& args, fc::Deployment kind) {
  const std::string& name = args.positionals[0];
  if (!fc::is_path_segment(name)) return usage_fail(fc::bad_function_name(name));
  const auto zip_path = args.value("--zip");
  const auto code_dir = args.value("--code");
  if (zip_path && code_dir) return usage_fail("--zip FILE and --code DIR are two ways to give the code: give one");
  if (!zip_path && !code_dir) {
    return usage_fail(kind == fc::Deployment::Create ? "fc create needs --zip <file> or --code <dir>"
                                                     : "fc update needs --zip <file> or --code <dir>");
  }
  fc::DeploySettings settings;
  TRY_ASSIGN(settings.port, number_flag(args, "--port", 65535));
  TRY_ASSIGN(settings.memory, number_flag(args, "--memory", 4294967295ULL));
  TRY_ASSIGN(settings.timeout, number_flag(args, "--timeout", 4294967295ULL));
  const StartCommand start =
      kind == fc::Deployment::Create || settings.port ? StartCommand::Set : StartCommand::Kept;
  if (code_dir) {
    auto packed = fc::pack_folder(*code_dir, temp_dir());
    if (!packed) return error_fail(std::move(packed).error());
    if (start == StartCommand::Set && !packed->bootstrap_at_root) {
      return usage_fail("--code " + text::terminal_safe(*code_dir) + NO_BOOTSTRAP);
    }
    return Prepared{name, std::move(settings), std::move(packed->archive)};
  }
  auto zip = sys::open_archive(*zip_path);
  if (!zip) return error_fail(std::move(zip).error());
  TRY(check_zip(*zip, start));
  return Prepared{name, std::move(settings), std::move(*zip)};
}

// The requests of a deployment, the archive shown by its size and the values
// copied from this process's environment not at all.
Result<> dry_run_deploy(const cli::Parsed& args, fc::Deployment kind, Prepared& prepared) {
  const bool create = kind == fc::Deployment::Create;
  const std::string& name = prepared.name;
  TRY_ASSIGN(auto environment, environment_map(args, process_env));
  for (auto& [key, value] : environment) {
    for (const auto& from : args.all("--env-from")) {
      if (key == from) value = std::string(HIDDEN);
    }
  }
  if (!environment.empty()) prepared.settings.environment = std::move(environment);
  TRY_ASSIGN(const auto target, dry_target(args));
  const fc::BodyLayout layout = fc::function_body_layout(kind, name, prepared.settings);
  const std::string body = layout.head + "<zip: " + std::to_string(prepared.zip.size) + " bytes>" + layout.tail;

  auto fc_request = [&](std::string method, std::string path, std::string action) {
    openapi::Request request;
    request.product = std::string(openapi::FC.name);
    request.region = target.region;
    request.account_id = target.account_id;
    request.version = std::string(fc::VERSION);
    request.method = std::move(method);
    request.path = std::move(path);
    request.action = std::move(action);
    return request;
  };
  std::string out = dry_header(target) + dry_account_lookup(target);
  out += dry_request(target,
                     fc_request(create ? "POST" : "PUT", create ? fc::path("functions") : fc::path("functions", name),
                                create ? "CreateFunction" : "UpdateFunction"),
                     body);
  if (create) {
    auto trigger = fc_request("POST", fc::path("functions", name, "triggers"), "CreateTrigger");
    trigger.body = fc::trigger_body();
    out += dry_request(target, trigger);
  }
  out += dry_request(target, fc_request("GET", fc::path("functions", name, "triggers", "http"), "GetTrigger"));
  sys::out(out);
  return {};
}

void report_url(const FcTarget& target, const std::string& name) {
  auto url = trigger_url(target, name);
  if (url) {
    sys::out("url: " + *url + "\n");
  } else {
    sys::out("(url lookup failed: " + url.error().message + " — try `fc url " + name + "` in a moment)\n");
  }
}

Result<> deploy(const cli::Parsed& args, fc::Deployment kind) {
  const bool create = kind == fc::Deployment::Create;
  TRY_ASSIGN(auto prepared, prepare(args, kind));
  const std::string& name = prepared.name;
  if (args.on(DRY_RUN_FLAG)) return dry_run_deploy(args, kind, prepared);
  // The --env words are checked before the identity lookup sends anything.
  TRY_ASSIGN(auto environment, environment_map(args, process_env));
  TRY_ASSIGN(const auto target, fc_target(args));
  fc::DeploySettings& settings = prepared.settings;
  // Every --env or --env-from given adds an entry, so an empty map means
  // none was given and the function's environment stays as it is.
  if (!environment.empty()) settings.environment = std::move(environment);

  // The body is produced twice from the archive, never held: once for its
  // hash, which the signature needs before anything is sent, and once while
  // it is sent.
  const sys::Archive& zip = prepared.zip;
  auto stream_body = [&] {
    return fc::body_stream(fc::function_body_layout(kind, name, settings), zip.size, ARCHIVE_CHUNK,
                           [&zip](std::uint64_t offset, char* buffer, std::size_t count) {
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
  openapi::Request request;
  request.method = create ? "POST" : "PUT";
  request.path = create ? fc::path("functions") : fc::path("functions", name);
  request.action = create ? "CreateFunction" : "UpdateFunction";
  // A re-sent request reads the archive again from its start.
  request.streamed = openapi::StreamedBody{std::move(*digest), &source, [&] { sent = stream_body(); }};
  auto function = send_fc(target, std::move(request), openapi::Progress::Shown);
  if (!function) {
    Fail fail = std::move(function).error();
    return unexpected(create ? with_update_hint(std::move(fail), name) : std::move(fail));
  }
  const json::Value& answer = *function;

  if (create) {
    sys::out("created function " + fc::string_or(answer, "functionName", name) + " (" +
             fc::string_or(answer, "runtime", "?") + ")\n");
    openapi::Request trigger_request;
    trigger_request.path = fc::path("functions", name, "triggers");
    trigger_request.action = "CreateTrigger";
    trigger_request.body = fc::trigger_body();
    auto trigger = send_fc(target, std::move(trigger_request));
    if (trigger) {
      sys::out("attached anonymous HTTP trigger\n");
    } else {
      sys::out("trigger step failed (function exists): " + trigger.error().message + "\n");
    }
  } else {
    sys::out("updated function " + fc::string_or(answer, "functionName", name) + " (lastModified " +
             fc::string_or(answer, "lastModifiedTime", "?") + ")\n");
  }
  report_url(target, name);
  return {};
}

}  // namespace

std::optional<std::uint64_t> decimal_at_most(std::string_view digits, std::uint64_t max) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

Result<std::optional<std::uint64_t>> number_flag(const cli::Parsed& args, std::string_view flag, std::uint64_t max) {
  const auto value = args.value(flag);
  if (!value) return std::optional<std::uint64_t>();
  auto number = decimal_at_most(*value, max);
  if (!number) {
    return usage_fail(std::string(flag) + " wants a number from 0 to " + std::to_string(max) + ", got " +
                      text::quoted(*value));
  }
  return number;
}

Fail with_update_hint(Fail fail, std::string_view name) {
  if (!fail.message.starts_with(https::status_error(409, ""))) return fail;
  // The answer's body may end the message with a line feed; the hint goes
  // on the body's last line.
  while (!fail.message.empty() && (fail.message.back() == '\n' || fail.message.back() == '\r' ||
                                   fail.message.back() == ' ' || fail.message.back() == '\t')) {
    fail.message.pop_back();
  }
  fail.message += " \xE2\x80\x94 use `fc update " + text::terminal_safe(name) + "`";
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
  for (const auto& word : args.all("--env")) {
    auto eq = word.find('=');
    if (eq == std::string::npos) return usage_fail("--env wants K=V, got " + text::quoted(word));
    put(word.substr(0, eq), word.substr(eq + 1));
  }
  for (const auto& name : args.all("--env-from")) {
    auto value = lookup(name);
    if (!value || !util::utf8::is_valid(*value) || util::utf8::trim(*value).empty()) {
      return error_fail("--env-from " + text::quoted(name) + ": not set in this environment");
    }
    put(name, std::move(*value));
  }
  return map;
}

Result<> fc_create(const cli::Parsed& args) { return deploy(args, fc::Deployment::Create); }
Result<> fc_update(const cli::Parsed& args) { return deploy(args, fc::Deployment::Update); }

}  // namespace commands
