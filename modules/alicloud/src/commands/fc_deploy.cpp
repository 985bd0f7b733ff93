#include "commands/fc_deploy.hpp"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "commands/creds.hpp"
#include "commands/fc.hpp"
#include "commands/signed_call.hpp"
#include "crypto/crypto.hpp"
#include "json/json.hpp"
#include "openapi/account.hpp"
#include "sys/env.hpp"
#include "sys/io.hpp"
#include "text/text.hpp"
#include "util/fs.hpp"
#include "util/utf8.hpp"

namespace commands {

namespace {

constexpr const char* CREATE_USAGE =
    "usage: velmo alicloud fc create <name> --zip FILE [--port N] [--memory N] [--timeout N] [--env K=V]…";
constexpr const char* UPDATE_USAGE =
    "usage: velmo alicloud fc update <name> --zip FILE [--port N] [--memory N] [--timeout N] [--env K=V]… "
    "[--env-from NAME]…";

std::string os_error(int err) { return std::string(std::strerror(err)) + " (os error " + std::to_string(err) + ")"; }

// The archive, opened before any request so that a missing or unreadable
// file fails first, but read only once the body it goes into exists: the
// raw archive, its Base64 text and the body are never held together.
struct ZipSource {
  std::string path;
  int fd = -1;
  std::uint64_t size = 0;
  std::optional<std::string> bytes;  // for sources of unknown size (pipes)

  ZipSource() = default;
  ZipSource(ZipSource&& other) noexcept
      : path(std::move(other.path)), fd(std::exchange(other.fd, -1)), size(other.size), bytes(std::move(other.bytes)) {}
  ZipSource& operator=(ZipSource&&) = delete;
  ~ZipSource() {
    if (fd >= 0) ::close(fd);
  }
};

Result<ZipSource> open_zip(const std::string& path) {
  ZipSource zip;
  zip.path = path;
  auto fail = [&](int err) { return error_fail("reading " + path + ": " + os_error(err)); };
  zip.fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (zip.fd < 0) return fail(errno);
  struct stat st {};
  if (::fstat(zip.fd, &st) != 0) return fail(errno);
  if (S_ISDIR(st.st_mode)) return fail(EISDIR);
  if (S_ISREG(st.st_mode)) {
    zip.size = static_cast<std::uint64_t>(st.st_size);
    return zip;
  }
  auto bytes = fs_util::read_file(path);
  if (!bytes) return error_fail("reading " + path + ": " + bytes.error());
  zip.bytes = std::move(*bytes);
  return zip;
}

// Reads up to `want` bytes; fewer only at the end of the file.
Expected<std::size_t, int> read_full(int fd, char* buffer, std::size_t want) {
  std::size_t got = 0;
  while (got < want) {
    ssize_t n = ::read(fd, buffer + got, want - got);
    if (n < 0) {
      if (errno == EINTR) continue;
      return unexpected(errno);
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  return got;
}

Result<std::string> build_body(const BodyLayout& layout, const ZipSource& zip) {
  if (zip.bytes) return layout.head + crypto::base64(*zip.bytes) + layout.tail;
  const std::size_t encoded = crypto::base64_length(zip.size);
  std::string body(layout.head.size() + encoded + layout.tail.size(), '\0');
  std::memcpy(body.data(), layout.head.data(), layout.head.size());
  char* out = body.data() + layout.head.size();
  // A multiple of three, so that only the last piece can carry padding.
  constexpr std::size_t CHUNK = 3 * 64 * 1024;
  std::string buffer(CHUNK, '\0');
  std::uint64_t total = 0;
  for (;;) {
    auto got = read_full(zip.fd, buffer.data(), CHUNK);
    if (!got) return error_fail("reading " + zip.path + ": " + os_error(got.error()));
    if (*got == 0) break;
    total += *got;
    if (total > zip.size) break;
    crypto::base64_encode_to(std::string_view(buffer.data(), *got), out);
    out += crypto::base64_length(*got);
    if (*got < CHUNK) break;
  }
  if (total != zip.size) return error_fail("reading " + zip.path + ": the file changed while it was read");
  std::memcpy(out, layout.tail.data(), layout.tail.size());
  return body;
}

DeploySettings settings_from(const Words& rest, EnvMap environment) {
  DeploySettings s;
  s.port = number_or(cli::flag_value(rest, "--port"), 65535, 9000);
  s.memory = number_or(cli::flag_value(rest, "--memory"), 4294967295ULL, 512);
  s.timeout = number_or(cli::flag_value(rest, "--timeout"), 4294967295ULL, 120);
  s.environment = std::move(environment);
  return s;
}

std::optional<std::string> process_env(const std::string& name) { return sys::env_raw(name.c_str()); }

std::string string_or(const json::Value& answer, const char* name, const std::string& fallback) {
  if (answer.is_object()) {
    auto it = answer.find(name);
    if (it != answer.end() && it->is_string()) return it->get<std::string>();
  }
  return fallback;
}

struct Prepared {
  std::string name;
  ZipSource zip;
};

// The checks common to both deployments, in the order that keeps usage
// faults and unreadable archives ahead of any request.
Result<Prepared> prepare(const Words& rest, const char* usage, const char* needs_zip) {
  const Words positional = cli::positionals(rest);
  if (positional.empty()) return usage_fail(usage);
  const std::string& name = positional[0];
  if (!is_path_segment(name)) return usage_fail(bad_function_name(name));
  auto zip_path = cli::flag_value(rest, "--zip");
  if (!zip_path) return usage_fail(needs_zip);
  auto zip = open_zip(*zip_path);
  if (!zip) return unexpected(std::move(zip).error());
  return Prepared{name, std::move(*zip)};
}

void report_url(const openapi::Credentials& credentials, const std::string& region, const std::string& account,
                const std::string& name) {
  auto url = trigger_url(credentials, region, account, name);
  if (url) {
    sys::out("url: " + *url + "\n");
  } else {
    sys::out("(url lookup failed: " + url.error().message + " — try `fc url " + name + "` in a moment)\n");
  }
}

enum class Step { Create, Update };

Result<> deploy(const Words& rest, Step step) {
  const bool create = step == Step::Create;
  auto prepared = create ? prepare(rest, CREATE_USAGE, "fc create needs --zip <file>")
                         : prepare(rest, UPDATE_USAGE, "fc update needs --zip <file>");
  if (!prepared) return unexpected(std::move(prepared).error());
  const std::string& name = prepared->name;

  auto signer = creds_and_region(rest);
  if (!signer) return unexpected(std::move(signer).error());
  auto account = openapi::account_id(signer->credentials);
  if (!account) return error_fail(std::move(account).error());

  auto environment = environment_map(rest, process_env);
  if (!environment) return unexpected(std::move(environment).error());
  const DeploySettings settings = settings_from(rest, std::move(*environment));

  const BodyKind kind = create ? BodyKind::Create : BodyKind::Update;
  auto body = build_body(function_body_layout(kind, name, settings), prepared->zip);
  if (!body) return unexpected(std::move(body).error());

  const std::string path = create ? "/2023-03-30/functions" : "/2023-03-30/functions/" + name;
  auto answer = signed_call(signer->credentials, "fc", signer->region, *account, create ? "POST" : "PUT", path,
                            create ? "CreateFunction" : "UpdateFunction", FC_VERSION, {}, std::move(*body),
                            openapi::Progress::Shown);
  if (!answer) return unexpected(std::move(answer).error());

  if (create) {
    sys::out("created function " + string_or(*answer, "functionName", name) + " (" +
             string_or(*answer, "runtime", "?") + ")\n");
    auto trigger = signed_call(signer->credentials, "fc", signer->region, *account, "POST",
                               "/2023-03-30/functions/" + name + "/triggers", "CreateTrigger", FC_VERSION, {},
                               trigger_body());
    if (trigger) {
      sys::out("attached anonymous HTTP trigger\n");
    } else {
      sys::out("trigger step failed (function exists): " + trigger.error().message + "\n");
    }
  } else {
    sys::out("updated function " + string_or(*answer, "functionName", name) + " (lastModified " +
             string_or(*answer, "lastModifiedTime", "?") + ")\n");
  }
  report_url(signer->credentials, signer->region, *account, name);
  return {};
}

}  // namespace

bool is_path_segment(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (char c : name) {
    auto b = static_cast<unsigned char>(c);
    if (b <= 0x20 || b == 0x7F || c == '/' || c == '?' || c == '#' || c == '%' || c == '\\') return false;
  }
  // Unicode white space (such as U+00A0) is refused as well.
  std::size_t pos = 0;
  while (pos < name.size()) {
    std::size_t len = 0;
    auto cp = utf8::decode_at(name, pos, len);
    if (!cp || utf8::is_white_space(*cp)) return false;
    pos += len;
  }
  return true;
}

std::string bad_function_name(std::string_view name) {
  return "function name " + text::quoted(name) + " must be a single path segment";
}

std::uint64_t number_or(const std::optional<std::string>& value, std::uint64_t max, std::uint64_t fallback) {
  if (!value) return fallback;
  std::string_view digits = *value;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return fallback;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return fallback;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (n > (max - d) / 10) return fallback;
    n = n * 10 + d;
  }
  return n;
}

Result<EnvMap> environment_map(const Words& rest, const EnvLookup& lookup) {
  EnvMap map;
  auto put = [&](std::string key, std::string value) {
    for (auto& entry : map) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    map.emplace_back(std::move(key), std::move(value));
  };
  for (const auto& word : cli::flag_values(rest, "--env")) {
    auto eq = word.find('=');
    if (eq == std::string::npos) return usage_fail("--env wants K=V, got " + text::quoted(word));
    put(word.substr(0, eq), word.substr(eq + 1));
  }
  for (const auto& name : cli::flag_values(rest, "--env-from")) {
    auto value = lookup(name);
    if (!value || !utf8::is_valid(*value) || utf8::trim(*value).empty()) {
      return error_fail("--env-from " + text::quoted(name) + ": not set in this environment");
    }
    put(name, std::move(*value));
  }
  return map;
}

BodyLayout function_body_layout(BodyKind kind, const std::string& name, const DeploySettings& settings) {
  json::Value environment = json::Value::object();
  for (const auto& [key, value] : settings.environment) environment[key] = value;
  json::Value runtime_config = json::Value::object();
  runtime_config["command"] = json::Value::array({"./bootstrap"});
  runtime_config["port"] = settings.port;

  json::Value after = json::Value::object();
  after["memorySize"] = settings.memory;
  after["timeout"] = settings.timeout;
  if (kind == BodyKind::Create) after["internetAccess"] = true;
  after["environmentVariables"] = std::move(environment);
  after["customRuntimeConfig"] = std::move(runtime_config);

  BodyLayout layout;
  if (kind == BodyKind::Create) {
    json::Value before = json::Value::object();
    before["functionName"] = name;
    before["runtime"] = "custom.debian10";
    before["handler"] = "index.handler";
    layout.head = json::compact(before);
    layout.head.back() = ',';  // the closing brace gives way to the next member
  } else {
    layout.head = "{";
  }
  layout.head += R"("code":{"zipFile":")";
  layout.tail = R"("},)" + json::compact(after).substr(1);  // drop the opening brace
  return layout;
}

std::string function_body(BodyKind kind, const std::string& name, const DeploySettings& settings,
                          std::string_view zip) {
  BodyLayout layout = function_body_layout(kind, name, settings);
  return layout.head + crypto::base64(zip) + layout.tail;
}

std::string trigger_body() {
  json::Value config = json::Value::object();
  config["authType"] = "anonymous";
  config["methods"] = json::Value::array({"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS"});
  config["disableURLInternet"] = false;
  json::Value body = json::Value::object();
  body["triggerName"] = "http";
  body["triggerType"] = "http";
  body["triggerConfig"] = json::compact(config);
  return json::compact(body);
}

Result<> fc_create(const Words& rest) { return deploy(rest, Step::Create); }
Result<> fc_update(const Words& rest) { return deploy(rest, Step::Update); }

}  // namespace commands
