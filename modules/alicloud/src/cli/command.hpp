#pragma once
// One command as the table describes it, and what can be said of it alone:
// the part of the table the parser and the handlers may see. The table
// itself names the handlers, so it sits above them.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cli/flags.hpp"
#include "cli/parse.hpp"
#include "core/util/fail.hpp"

namespace cli {

inline constexpr std::size_t MANY_WORDS = static_cast<std::size_t>(-1);

using Handler = Result<> (*)(const Parsed&);

// The part of the tool a command belongs to, in the order the overall help
// shows them: what an API key reaches, and what an AccessKey signs.
enum class Section { ModelService, ControlPlane };

// "model service", "control plane".
std::string_view section_name(Section section);

// A command ("chat"), a group of sub-commands ("fc"), or a sub-command
// ("fc create", whose group is "fc").
struct Command {
  std::string_view group;     // "" for a top-level command or a group
  std::string_view name;      // "create"
  std::string_view operands;  // the positional part of the usage line, "<name>"
  std::size_t min_positionals;
  // More words than this is a usage error; MANY_WORDS for no limit.
  std::size_t max_positionals;
  std::span<const Flag> flags;
  std::string_view summary;  // one line
  std::string_view example;  // the words after "velmo alicloud"
  Handler handler;           // null for a group
  Section section;
  // Where a sub-command stands in its group's usage line
  // ("fc <list|create|update|url|…>"). That line kept its order while the
  // table grew in another, and scripts compare it byte for byte; 0 for a
  // command that is in no group.
  std::size_t usage_place = 0;
};

bool is_group(const Command& command);
// "fc create", "chat".
std::string full_name(const Command& command);

// The words of a command's usage line after its name, one item each where
// the line may be broken: "<model> \"<prompt>\"", "[--account A]": every
// flag it takes, required ones bare, repeatable ones followed by "…". Not
// for a group, whose line is made from the table's sub-commands.
std::vector<std::string> command_usage_items(const Command& command);

// "usage: velmo alicloud chat <model> \"<prompt>\" [--account A] …".
std::string command_usage_line(const Command& command);

// A flag by name among the command's flags; null when it takes no such flag.
const Flag* find_flag(const Command& command, std::string_view name);

}  // namespace cli
