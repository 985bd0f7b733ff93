#pragma once
// Where the fleet home is: the live home (for reading configuration that
// exists) and the for-init home (where an initialisation would create it).
#include <optional>
#include <string>

namespace config::home {

// The pure decision behind home_base_live.
std::optional<std::string> home_base(const std::optional<std::string>& override_dir,
                                     const std::optional<std::string>& home, bool dot_dir_exists);

std::optional<std::string> home_base_live();

std::optional<std::string> home_base_for_init();

}  // namespace config::home
