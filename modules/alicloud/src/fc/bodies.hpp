#pragma once
// The JSON bodies of a deployment: the function (created or updated) around
// its Base64 archive, and the HTTP trigger.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "fc/base64_body.hpp"

namespace fc {

// What a deployment does to the function named on the command line.
enum class Deployment { Create, Update };

using EnvMap = std::vector<std::pair<std::string, std::string>>;

// The log project and store a function writes its output to.
struct LogTarget {
  std::string project;
  std::string logstore;
};

// The custom runtime a new function gets unless told otherwise.
inline constexpr std::string_view DEFAULT_RUNTIME = "custom.debian10";

// A setting left empty was not asked for: a new function gets its default
// (port 9000, 512 MB, 120 s, no environment), an update leaves the
// function's own value alone. A given environment replaces the function's
// whole environment.
struct DeploySettings {
  std::optional<std::uint64_t> port;
  std::optional<std::uint64_t> memory;
  std::optional<std::uint64_t> timeout;
  std::optional<EnvMap> environment;
  std::optional<std::string> runtime;  // a new function gets DEFAULT_RUNTIME
  std::optional<LogTarget> log;
};

// An archive the account keeps in OSS, deployed from there.
struct OssCode {
  std::string bucket;
  std::string object;
  // The archive's CRC-64 in decimal, for the service to check the object
  // against: known only of an archive this tool uploaded.
  std::optional<std::string> checksum = std::nullopt;
};

// "BUCKET/OBJECT", split at the first "/"; nothing when either part is empty.
std::optional<OssCode> parse_oss_location(std::string_view word);

// The function body as compact JSON text with the Base64 archive left out.
BodyLayout function_body_layout(Deployment kind, const std::string& name, const DeploySettings& settings);

// The whole body of an archive already in memory.
std::string function_body(Deployment kind, const std::string& name, const DeploySettings& settings,
                          std::string_view zip);

// The whole body of a deployment that carries no archive: its code in OSS,
// or (an update of settings only) no "code" member at all.
std::string function_body_without_archive(Deployment kind, const std::string& name, const DeploySettings& settings,
                                          const std::optional<OssCode>& oss);

// The HTTP trigger's body; with an alias, the trigger serves that alias.
std::string trigger_body(const std::optional<std::string>& qualifier = std::nullopt);

// The UpdateTrigger body that points the HTTP trigger at an alias.
std::string trigger_qualifier_body(const std::string& qualifier);

}  // namespace fc
