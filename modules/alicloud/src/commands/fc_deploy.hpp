#pragma once
// Deploying a zip archive as a custom-runtime web function (`fc create`)
// or over an existing one (`fc update`).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "cli/args.hpp"
#include "cli/fail.hpp"

namespace commands {

Result<> fc_create(const Words& rest);
Result<> fc_update(const Words& rest);

// Decimal digits with an optional leading "+", at most `max`; anything else
// gives `fallback`.
std::uint64_t number_or(const std::optional<std::string>& value, std::uint64_t max, std::uint64_t fallback);

using EnvMap = std::vector<std::pair<std::string, std::string>>;
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// All --env K=V, then all --env-from NAME (read through `lookup`, raw
// bytes); a later entry for a key replaces the value in its first place.
Result<EnvMap> environment_map(const Words& rest, const EnvLookup& lookup);

struct DeploySettings {
  std::uint64_t port = 9000;
  std::uint64_t memory = 512;
  std::uint64_t timeout = 120;
  EnvMap environment;
};

enum class BodyKind { Create, Update };

// A function body around its Base64 archive: `head` + Base64 + `tail` is
// the compact JSON text, so the archive can be encoded straight into place.
struct BodyLayout {
  std::string head;
  std::string tail;
};

BodyLayout function_body_layout(BodyKind kind, const std::string& name, const DeploySettings& settings);

// The whole body of an archive already in memory.
std::string function_body(BodyKind kind, const std::string& name, const DeploySettings& settings,
                          std::string_view zip);

std::string trigger_body();

// A function name must stay one path segment of the request URL.
// A name that is empty, "." or "..", or holds "/", "?", "#", "%", "\\",
// white space or a control character would address another resource.
bool is_path_segment(std::string_view name);
std::string bad_function_name(std::string_view name);

}  // namespace commands
