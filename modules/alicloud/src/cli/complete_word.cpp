#include "cli/complete_word.hpp"

#include <algorithm>

#include "cli/table.hpp"
#include "core/sys/io.hpp"

namespace cli {

namespace {

bool is_flag_word(std::string_view w) { return w.size() > 2 && w.starts_with("--"); }

Offer offer_for(ValueKind kind) {
  switch (kind) {
    case ValueKind::Profile: return Offer::Profiles;
    case ValueKind::Account: return Offer::Accounts;
    case ValueKind::Host: return Offer::Hosts;
    case ValueKind::Region: return Offer::Regions;
    default: return Offer::Nothing;
  }
}

}  // namespace

Completion what_to_complete(const Words& words) {
  Completion out;
  if (words.empty()) {
    out.offer = Offer::Commands;
    return out;
  }
  out.prefix = words.back();
  const Words before(words.begin(), words.end() - 1);
  if (before.empty()) {
    out.offer = Offer::Commands;
    return out;
  }
  const Command* command = find_command(before[0]);
  if (!command) return out;
  std::size_t first = 1;
  if (is_group(*command)) {
    if (before.size() == 1) {
      out.offer = Offer::SubCommands;
      out.group = std::string(command->name);
      return out;
    }
    command = find_sub(*command, before[1]);
    if (!command) return out;
    first = 2;
  }
  // Walk the command's words as the parser would: a value flag takes the
  // next word, and after a bare "--" everything is an operand.
  bool literal = false;
  std::size_t operands = 0;
  const Flag* pending = nullptr;
  for (std::size_t i = first; i < before.size(); ++i) {
    const std::string& w = before[i];
    if (pending) {
      pending = nullptr;
      continue;
    }
    if (!literal && w == "--") {
      literal = true;
    } else if (!literal && is_flag_word(w)) {
      const Flag* flag = find_flag(*command, w);
      if (flag && flag->takes == Takes::Value) pending = flag;
    } else {
      ++operands;
    }
  }
  if (pending) {
    out.offer = offer_for(pending->kind);
    return out;
  }
  if (!literal && out.prefix.starts_with("-")) return out;  // flags: the shells know them
  if (command->group.empty() && command->name == "call" && operands == 0) out.offer = Offer::Products;
  return out;
}

std::vector<std::string> candidates(const Completion& completion, const Names& names) {
  std::vector<std::string> all;
  switch (completion.offer) {
    case Offer::Nothing: break;
    case Offer::Commands:
      for (const auto& c : commands()) {
        if (c.group.empty()) all.emplace_back(c.name);
      }
      break;
    case Offer::SubCommands:
      if (const Command* group = find_command(completion.group)) {
        for (const Command* sub : subs_of(*group)) all.emplace_back(sub->name);
      }
      break;
    case Offer::Profiles: all = names.profiles; break;
    case Offer::Accounts: all = names.accounts; break;
    case Offer::Hosts: all = names.hosts; break;
    case Offer::Regions: all = names.regions; break;
    case Offer::Products: all = names.products; break;
  }
  std::vector<std::string> out;
  for (auto& name : all) {
    // A name that would break the shell's one-per-line reading is no candidate.
    if (name.empty() || name.find_first_of("\n\r") != std::string::npos) continue;
    if (!name.starts_with(completion.prefix)) continue;
    if (std::find(out.begin(), out.end(), name) != out.end()) continue;
    out.push_back(std::move(name));
  }
  return out;
}

Result<> complete(const Words& words) {
  const Completion completion = what_to_complete(words);
  Names names;
  switch (completion.offer) {
    case Offer::Profiles: names = commands::names_of(commands::NamesOf::Profiles); break;
    case Offer::Accounts: names = commands::names_of(commands::NamesOf::Accounts); break;
    case Offer::Regions: names = commands::names_of(commands::NamesOf::Regions); break;
    case Offer::Hosts: names = commands::names_of(commands::NamesOf::Hosts); break;
    case Offer::Products: names = commands::names_of(commands::NamesOf::Products); break;
    default: break;
  }
  std::string out;
  for (const auto& candidate : candidates(completion, names)) out += candidate + "\n";
  if (!out.empty()) sys::out(out);
  return {};
}

}  // namespace cli
