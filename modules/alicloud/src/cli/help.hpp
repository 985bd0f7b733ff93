#pragma once
// The help texts, made from the command table.
#include <string>

#include "cli/table.hpp"

namespace cli {

// The help of one command or group: the usage line with every flag, what the
// command does, one line per flag, and an example; for a group, its
// sub-commands instead of flags. Ends with a newline.
std::string command_help(const Command& command);

// The overall help: every command and sub-command of the table with its
// usage, section by section, then the model-service hosts and the
// control-plane products from their own tables. Lines fit 80 columns where
// no single word is longer. Ends with a newline.
std::string overview();

// The one line the fleet's front command lists for this module, naming the
// commands of each section. Ends with a newline.
std::string description_line();

}  // namespace cli
