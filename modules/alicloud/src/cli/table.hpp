#pragma once
// The command table: every command and sub-command with its words, its flags
// and its handler. Dispatch, the usage checks, the per-command help and
// anything generated for shells or manuals read this table and nothing else,
// so a flag added here is accepted, shown and completed everywhere at once.
#include <cstddef>
#include <optional>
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
  // A group's usage line is written out, as its operands are alternatives;
  // a command's is made from its operands and flags.
  std::string_view group_usage;
};

// Every entry in the order shown: top-level commands and groups, each
// group followed by its sub-commands.
std::span<const Command> commands();

// The flag words understood before any command.
constexpr std::string_view VERSION_WORD = "--version";

// A top-level command or group by its word; null when there is none.
const Command* find_command(std::string_view word);
// A sub-command of `group` by its word; null when there is none.
const Command* find_sub(const Command& group, std::string_view word);
bool is_group(const Command& command);
// The sub-commands of a group, in table order.
std::vector<const Command*> subs_of(const Command& group);
// "fc create", "chat".
std::string full_name(const Command& command);

// "usage: velmo alicloud chat <model> \"<prompt>\" [--account A] …": every
// flag the command takes, required ones bare, repeatable ones followed by "…".
std::string usage_line(const Command& command);

// "unknown command '…'. Try: velmo alicloud accounts, status, …, cdn.", and
// " Did you mean status?" when a command is that close (see near_word).
std::string unknown_command(std::string_view word);

// The name among `names` nearest to `typed` when it is at most two slips
// away and fewer than `typed` has characters (so "x" suggests nothing); the
// first of equally near ones.
std::optional<std::string_view> near_word(std::string_view typed, const std::vector<std::string_view>& names);

// "unknown fc command 'lsit' — did you mean list? fc takes list, url, …", or
// nothing when no sub-command of the group is near the word. A word other
// tools use for a sub-command is named too: "fc ls" → list, "fc deploy" →
// create or update, "cdn purge" → refresh.
std::optional<std::string> unknown_sub(const Command& group, std::string_view word);

// Nothing when `positionals` is within the command's counts beyond the
// minimum; else the usage fault naming the count and the first extra word.
std::optional<std::string> extra_words_fault(const Command& command, const Words& positionals);

// Nothing when every Required flag of the command, or one of the OrPrevious
// flags after it, was given; else the usage fault for the first one missing
// in table order: "cdn cert needs --cert FILE", "fc create needs --zip FILE,
// --code DIR or --oss BUCKET/OBJECT".
std::optional<std::string> missing_required(const Command& command, const Parsed& parsed);

// A flag by name among the command's flags; null when it takes no such flag.
const Flag* find_flag(const Command& command, std::string_view name);

}  // namespace cli
