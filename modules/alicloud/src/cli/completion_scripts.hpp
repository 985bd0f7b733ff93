#pragma once
// Shell completion scripts made from the command table: commands,
// sub-commands, `help <command>`, each command's flags, and file names after
// the flags whose value is a file. Each function returns the whole script.
#include <span>
#include <string>

#include "cli/table.hpp"

namespace cli::completions {

// Sourced by bash-completion; defines and registers _velmo_alicloud.
std::string bash(std::span<const Command> table);
// The autoloaded _velmo-alicloud function of zsh's compsys.
std::string zsh(std::span<const Command> table);
// A fish vendor completion file.
std::string fish(std::span<const Command> table);

}  // namespace cli::completions
