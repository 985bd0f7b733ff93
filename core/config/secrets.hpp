#pragma once
// The secrets environment file: a small JSON configuration names a KEY=VALUE
// file whose entries fill variables missing from the process environment.
// Everything here is best-effort and silent; no value is ever printed.
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace config::secrets {

std::optional<std::string> config_path();

// Path of the environment file named by the configuration, if any.
std::optional<std::string> env_file_path();

std::optional<std::string> parse(std::string_view text);

std::vector<std::pair<std::string, std::string>> parse_env_file(std::string_view text);

void apply_to_process_env();

}  // namespace config::secrets
