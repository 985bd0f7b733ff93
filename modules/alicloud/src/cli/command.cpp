#include "cli/command.hpp"

namespace cli {

bool is_group(const Command& command) { return command.handler == nullptr; }

std::string full_name(const Command& command) {
  if (command.group.empty()) return std::string(command.name);
  return std::string(command.group) + " " + std::string(command.name);
}

std::string usage_line(const Command& command) {
  if (is_group(command)) return std::string(command.group_usage);
  std::string line = "usage: velmo alicloud " + full_name(command);
  if (!command.operands.empty()) line += " " + std::string(command.operands);
  for (const auto& flag : command.flags) {
    std::string word(flag.name);
    if (flag.takes == Takes::Value) word += " " + std::string(flag.metavar);
    if (flag.need == Need::OrPrevious) {
      // Inside the brackets of an optional first choice: "[--zip FILE|--code DIR]".
      if (line.ends_with("]")) {
        line.insert(line.size() - 1, "|" + word);
      } else {
        line += "|" + word;
      }
    } else {
      line += flag.need == Need::Required ? " " + word : " [" + word + "]";
    }
    if (flag.repeat == Repeat::Many) line += "\xE2\x80\xA6";
  }
  return line;
}

const Flag* find_flag(const Command& command, std::string_view name) {
  for (const auto& flag : command.flags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

}  // namespace cli
