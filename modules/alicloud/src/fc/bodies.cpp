#include "fc/bodies.hpp"

#include "core/json/json.hpp"
#include "crypto/crypto.hpp"

namespace fc {

namespace {
constexpr std::uint64_t DEFAULT_PORT = 9000;
constexpr std::uint64_t DEFAULT_MEMORY = 512;
constexpr std::uint64_t DEFAULT_TIMEOUT = 120;
}  // namespace

namespace {

// The members after "code", in their order: a new function gets every
// setting, an update only those asked for, since each one sent replaces the
// function's own.
json::Value settings_members(Deployment kind, const DeploySettings& given) {
  const bool create = kind == Deployment::Create;
  static const EnvMap NO_ENVIRONMENT;
  const auto port = create ? given.port.value_or(DEFAULT_PORT) : given.port;
  const auto memory = create ? given.memory.value_or(DEFAULT_MEMORY) : given.memory;
  const auto timeout = create ? given.timeout.value_or(DEFAULT_TIMEOUT) : given.timeout;
  // The environment is pointed to, not copied: it may be large.
  const EnvMap* environment_map = given.environment ? &*given.environment : create ? &NO_ENVIRONMENT : nullptr;

  json::Value after = json::Value::object();
  if (memory) after["memorySize"] = *memory;
  if (timeout) after["timeout"] = *timeout;
  if (create) after["internetAccess"] = true;
  if (environment_map) {
    json::Value environment = json::Value::object();
    for (const auto& [key, value] : *environment_map) environment[key] = value;
    after["environmentVariables"] = std::move(environment);
  }
  if (port) {
    json::Value runtime_config = json::Value::object();
    runtime_config["command"] = json::Value::array({"./bootstrap"});
    runtime_config["port"] = *port;
    after["customRuntimeConfig"] = std::move(runtime_config);
  }
  if (given.log) {
    // Request metrics are what a log of invocations is read for.
    json::Value log = json::Value::object();
    log["project"] = given.log->project;
    log["logstore"] = given.log->logstore;
    log["enableRequestMetrics"] = true;
    after["logConfig"] = std::move(log);
  }
  return after;
}

// The members before "code": only a new function names itself; an update
// names a runtime only when one is given, keeping the function's own.
json::Value leading_members(Deployment kind, const std::string& name, const DeploySettings& given) {
  json::Value before = json::Value::object();
  if (kind == Deployment::Create) {
    before["functionName"] = name;
    before["runtime"] = given.runtime ? *given.runtime : std::string(DEFAULT_RUNTIME);
    before["handler"] = "index.handler";
  } else if (given.runtime) {
    before["runtime"] = *given.runtime;
  }
  return before;
}

}  // namespace

BodyLayout function_body_layout(Deployment kind, const std::string& name, const DeploySettings& given) {
  const json::Value before = leading_members(kind, name, given);
  const json::Value after = settings_members(kind, given);
  BodyLayout layout;
  layout.head = json::compact(before);
  layout.head.pop_back();  // the closing brace gives way to the next member
  if (!before.empty()) layout.head += ',';
  layout.head += R"("code":{"zipFile":")";
  // The members after "code" follow its closing brace without their own
  // opening one; with none, the body ends there.
  layout.tail = after.empty() ? R"("}})" : R"("},)" + json::compact(after).substr(1);
  return layout;
}

std::string function_body_without_archive(Deployment kind, const std::string& name, const DeploySettings& settings,
                                          const std::optional<OssCode>& oss) {
  json::Value body = leading_members(kind, name, settings);
  if (oss) {
    json::Value code = json::Value::object();
    code["ossBucketName"] = oss->bucket;
    code["ossObjectName"] = oss->object;
    if (oss->checksum) code["checksum"] = *oss->checksum;
    body["code"] = std::move(code);
  }
  const json::Value after = settings_members(kind, settings);
  for (auto it = after.begin(); it != after.end(); ++it) body[it.key()] = *it;
  return json::compact(body);
}

std::string function_body(Deployment kind, const std::string& name, const DeploySettings& settings,
                          std::string_view zip) {
  BodyLayout layout = function_body_layout(kind, name, settings);
  return layout.head + crypto::base64(zip) + layout.tail;
}

std::optional<OssCode> parse_oss_location(std::string_view word) {
  const auto slash = word.find('/');
  if (slash == std::string_view::npos || slash == 0 || slash + 1 == word.size()) return std::nullopt;
  return OssCode{std::string(word.substr(0, slash)), std::string(word.substr(slash + 1))};
}

std::string trigger_body(const std::optional<std::string>& qualifier) {
  json::Value config = json::Value::object();
  config["authType"] = "anonymous";
  config["methods"] = json::Value::array({"GET", "POST", "PUT", "DELETE", "HEAD", "OPTIONS"});
  config["disableURLInternet"] = false;
  json::Value body = json::Value::object();
  body["triggerName"] = "http";
  body["triggerType"] = "http";
  body["triggerConfig"] = json::compact(config);
  if (qualifier) body["qualifier"] = *qualifier;
  return json::compact(body);
}

std::string trigger_qualifier_body(const std::string& qualifier) {
  json::Value body = json::Value::object();
  body["qualifier"] = qualifier;
  return json::compact(body);
}

}  // namespace fc
