#include "cli/parse.hpp"

#include <algorithm>

#include "cli/command.hpp"
#include "core/query/query.hpp"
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

std::optional<std::uint64_t> Parsed::number(const Flag& flag) const {
  auto it = numbers.find(flag.name);
  if (it == numbers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::string> Parsed::decimal(const Flag& flag) const { return value(flag); }

namespace {

// The words of a Choice's metavar, "on|off" → {"on", "off"}.
std::vector<std::string_view> choices_of(const Flag& flag) {
  std::vector<std::string_view> out;
  std::string_view rest = flag.metavar;
  for (;;) {
    const std::size_t bar = rest.find('|');
    out.push_back(rest.substr(0, bar));
    if (bar == std::string_view::npos) return out;
    rest.remove_prefix(bar + 1);
  }
}

}  // namespace

std::optional<std::string_view> Parsed::choice(const Flag& flag) const {
  auto it = values.find(flag.name);
  if (it == values.end()) return std::nullopt;
  for (std::string_view word : choices_of(flag)) {
    if (word == it->second) return word;
  }
  return std::nullopt;
}

std::optional<std::uint64_t> decimal_at_most(std::string_view digits, std::uint64_t max) {
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  if (digits.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
    std::uint64_t d = static_cast<std::uint64_t>(c - '0');
    if (d > max || n > (max - d) / 10) return std::nullopt;
    n = n * 10 + d;
  }
  return n;
}

bool is_decimal_within(std::string_view word, const Range& range) {
  const std::size_t point = word.find('.');
  const std::string_view whole = word.substr(0, point);
  const std::string_view fraction = point == std::string_view::npos ? std::string_view() : word.substr(point + 1);
  // JSON's own rule for the whole part: "0" or no leading zero.
  if (whole.empty() || (whole.size() > 1 && whole.front() == '0')) return false;
  if (point != std::string_view::npos && fraction.empty()) return false;
  bool fraction_zero = true;
  for (char c : fraction) {
    if (c < '0' || c > '9') return false;
    fraction_zero = fraction_zero && c == '0';
  }
  if (whole.front() == '+') return false;
  const auto n = decimal_at_most(whole, range.max);
  if (!n || *n < range.min) return false;
  return *n < range.max || fraction_zero;
}

std::optional<std::string> value_fault(const Flag& flag, std::string_view word) {
  const std::string got = ", got " + text::quoted(word);
  const std::string bounds = " wants " + std::string(flag.range.wants) + " from " + std::to_string(flag.range.min) +
                             " to " + std::to_string(flag.range.max) + got;
  switch (flag.kind) {
    case ValueKind::Number: {
      std::string_view digits = word.starts_with('+') ? word.substr(1) : word;
      const bool zero_led = digits.size() > 1 && digits.front() == '0';
      const auto n = decimal_at_most(word, flag.range.max);
      if (!n || *n < flag.range.min || (zero_led && !flag.range.leading_zeros)) return std::string(flag.name) + bounds;
      return std::nullopt;
    }
    case ValueKind::Decimal:
      if (!is_decimal_within(word, flag.range)) return std::string(flag.name) + bounds;
      return std::nullopt;
    case ValueKind::Choice: {
      const auto words = choices_of(flag);
      if (std::find(words.begin(), words.end(), word) != words.end()) return std::nullopt;
      std::string list;
      for (std::size_t i = 0; i < words.size(); ++i) {
        if (i != 0) list += i + 1 == words.size() ? " or " : ", ";
        list += words[i];
      }
      return std::string(flag.name) + " wants " + list + got;
    }
    default: {
      // A query is compiled here, so one that cannot run stops the command
      // before anything is read or sent; the handler compiles it again.
      if (flag.name != flags::CLI_QUERY.name) return std::nullopt;
      auto compiled = query::compile(word);
      if (compiled) return std::nullopt;
      return std::string(flag.name) + ": " + compiled.error().message;
    }
  }
}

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
  // Values are checked once the words hold together, in the order of the
  // command's flags, so a handler reads typed values and checks none.
  for (const Flag& flag : command.flags) {
    auto given = parsed.values.find(flag.name);
    if (given == parsed.values.end()) continue;
    if (auto fault = value_fault(flag, given->second)) return usage_fail(std::move(*fault));
    if (flag.kind == ValueKind::Number) parsed.numbers[given->first] = *decimal_at_most(given->second, flag.range.max);
  }
  return parsed;
}

}  // namespace cli
