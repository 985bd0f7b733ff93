#include "cli/command.hpp"

namespace cli {

bool is_group(const Command& command) { return command.handler == nullptr; }

std::string full_name(const Command& command) {
  if (command.group.empty()) return std::string(command.name);
  return std::string(command.group) + " " + std::string(command.name);
}

std::string_view section_name(Section section) {
  switch (section) {
    case Section::ModelService: return "model service";
    case Section::ControlPlane: return "control plane";
  }
  return "";
}

std::vector<std::string> command_usage_items(const Command& command) {
  std::vector<std::string> items;
  if (!command.operands.empty()) items.emplace_back(command.operands);
  for (const auto& flag : command.flags) {
    const std::string word = flag_words(flag);
    if (flag.need == Need::OrPrevious && !items.empty()) {
      // Inside the brackets of an optional first choice: "[--zip FILE|--code DIR]".
      std::string& previous = items.back();
      if (previous.ends_with("]")) {
        previous.insert(previous.size() - 1, "|" + word);
      } else {
        previous += "|" + word;
      }
    } else {
      items.push_back(flag.need == Need::Required ? word : "[" + word + "]");
    }
    if (flag.repeat == Repeat::Many) items.back() += "\xE2\x80\xA6";
  }
  return items;
}

std::string command_usage_line(const Command& command) {
  std::string line = "usage: velmo alicloud " + full_name(command);
  for (const auto& item : command_usage_items(command)) line += " " + item;
  return line;
}

const Flag* find_flag(const Command& command, std::string_view name) {
  for (const auto& flag : command.flags) {
    if (flag.name == name) return &flag;
  }
  return nullptr;
}

}  // namespace cli
