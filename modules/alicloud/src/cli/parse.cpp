#include "cli/parse.hpp"

#include <algorithm>

#include "cli/command.hpp"
#include "core/text/near.hpp"
#include "core/text/text.hpp"

namespace cli {

namespace {

bool starts_with_dashes(std::string_view w) { return w.size() >= 2 && w[0] == '-' && w[1] == '-'; }
bool is_flag_word(std::string_view w) { return w.size() > 2 && starts_with_dashes(w); }

}  // namespace

std::size_t slip_distance(std::string_view a, std::string_view b) { return text::slip_distance(a, b); }

namespace {

std::string shown(std::string_view word) { return text::terminal_safe(word); }

std::string flag_list(const Command& command) {
  std::string out;
  for (const auto& flag : command.flags) {
    if (!out.empty()) out += ", ";
    out += flag.name;
  }
  return out;
}

Unexpected<Fail> unknown_flag(const Command& command, std::string_view word) {
  std::string_view name = word.substr(0, word.find('='));
  std::vector<std::string_view> names;
  for (const auto& flag : command.flags) names.push_back(flag.name);
  std::string message = "unknown flag " + shown(word) + " for " + full_name(command);
  if (auto best = closest_flag(name, names)) return usage_fail(message + " \xE2\x80\x94 did you mean " + *best + "?");
  if (names.empty()) return usage_fail(message + " \xE2\x80\x94 it takes no flags");
  return usage_fail(message + " \xE2\x80\x94 it takes " + flag_list(command));
}

}  // namespace

std::optional<std::string> Parsed::value(const Flag& flag) const {
  auto it = values.find(flag.name);
  if (it == values.end()) return std::nullopt;
  return it->second;
}

Words Parsed::all(const Flag& flag) const {
  auto it = lists.find(flag.name);
  return it == lists.end() ? Words() : it->second;
}

bool Parsed::on(const Flag& flag) const { return switches.find(flag.name) != switches.end(); }

bool Parsed::literal(std::size_t index) const { return after_dashes && index >= *after_dashes; }

bool asks_for_help(const Words& words) {
  for (const auto& w : words) {
    if (w == "--") return false;
    if (w == "-h" || w == "--help") return true;
  }
  return false;
}

std::optional<std::string> closest_flag(std::string_view typed, const std::vector<std::string_view>& names) {
  auto core = [](std::string_view s) { return starts_with_dashes(s) ? s.substr(2) : s; };
  const std::string_view t = core(typed);
  if (t.empty()) return std::nullopt;
  // A shortened name that fits exactly one flag: "--acc" for "--account",
  // "--env-f" for "--env-from".
  const std::string_view* prefix_of = nullptr;
  bool several = false;
  if (t.size() >= 2) {
    for (const auto& name : names) {
      if (!core(name).starts_with(t)) continue;
      several = prefix_of != nullptr;
      prefix_of = &name;
    }
  }
  if (prefix_of && !several) return std::string(*prefix_of);
  const std::string_view* best = nullptr;
  std::size_t best_distance = 0;
  for (const auto& name : names) {
    std::size_t d = slip_distance(t, core(name));
    if (!best || d < best_distance) {
      best = &name;
      best_distance = d;
    }
  }
  // Two slips at most, and fewer than the letters typed: "--x" is no slip
  // of "--raw".
  if (best && best_distance <= 2 && best_distance < t.size()) return std::string(*best);
  return std::nullopt;
}

Result<Parsed> parse(const Command& command, const Words& words) {
  Parsed parsed;
  parsed.command = &command;
  for (std::size_t i = 0; i < words.size(); ++i) {
    const std::string& w = words[i];
    if (w == "--") {
      parsed.after_dashes = parsed.positionals.size();
      parsed.positionals.insert(parsed.positionals.end(), words.begin() + static_cast<std::ptrdiff_t>(i) + 1,
                                words.end());
      break;
    }
    if (!is_flag_word(w)) {
      parsed.positionals.push_back(w);
      continue;
    }
    const std::size_t eq = w.find('=');
    const Flag* flag = find_flag(command, std::string_view(w).substr(0, eq));
    if (!flag) return unknown_flag(command, w);
    if (eq != std::string::npos) {
      if (flag->takes == Takes::Nothing) return usage_fail(std::string(flag->name) + " takes no value");
      std::string value = w.substr(eq + 1);
      return usage_fail(std::string(flag->name) + " takes its value as the next word: " + std::string(flag->name) +
                        " " + (value.empty() ? std::string(flag->metavar) : shown(value)));
    }
    const std::string name(flag->name);
    if (flag->takes == Takes::Nothing) {
      parsed.switches.insert(name);
      continue;
    }
    if (i + 1 >= words.size() || starts_with_dashes(words[i + 1])) return usage_fail(name + " needs a value");
    const std::string& value = words[++i];
    if (flag->repeat == Repeat::Many) {
      parsed.lists[name].push_back(value);
    } else if (!parsed.values.emplace(name, value).second) {
      return usage_fail(name + " given twice \xE2\x80\x94 it takes one value");
    }
  }
  return parsed;
}

}  // namespace cli
