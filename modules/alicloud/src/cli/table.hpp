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
// flag the command takes, required ones bare, repeatable ones followed by "…";
// for a group, its sub-commands as alternatives: "fc <list|create|…> …".
std::string usage_line(const Command& command);

// The same line's words after the command's name, one item each where the
// line may be broken: "<model> \"<prompt>\"", "[--account A]",
// "--zip FILE|--code DIR".
std::vector<std::string> usage_items(const Command& command);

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
