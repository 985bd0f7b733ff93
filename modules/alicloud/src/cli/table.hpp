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

#include "cli/command.hpp"
#include "cli/flags.hpp"
#include "cli/parse.hpp"
#include "core/util/fail.hpp"

namespace cli {

// Every entry in the order shown: top-level commands and groups, each
// group followed by its sub-commands.
std::span<const Command> commands();

// The flag words understood before any command.
constexpr std::string_view VERSION_WORD = "--version";

// A top-level command or group by its word; null when there is none.
const Command* find_command(std::string_view word);
// A sub-command of `group` by its word; null when there is none.
const Command* find_sub(const Command& group, std::string_view word);
// The sub-commands of a group, in table order.
std::vector<const Command*> subs_of(const Command& group);
// "usage: velmo alicloud chat <model> \"<prompt>\" [--account A] …" for a
// command (see command_usage_line); for a group, its sub-commands as
// alternatives: "fc <list|create|…> …".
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
// tools use for a sub-command is named too: "fc ls" → list, "fc show" →
// info, "cdn purge" → refresh.
std::optional<std::string> unknown_sub(const Command& group, std::string_view word);

// Nothing when `positionals` is within the command's counts beyond the
// minimum; else the usage fault naming the count and the first extra word.
std::optional<std::string> extra_words_fault(const Command& command, const Words& positionals);

// Nothing when every Required flag of the command, or one of the OrPrevious
// flags after it, was given; else the usage fault for the first one missing
// in table order: "cdn cert needs --cert FILE", "fc create needs --zip FILE,
// --code DIR or --oss BUCKET/OBJECT".
std::optional<std::string> missing_required(const Command& command, const Parsed& parsed);

}  // namespace cli
