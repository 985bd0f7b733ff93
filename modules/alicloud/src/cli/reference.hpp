#pragma once
// What the manual and the shell completions need besides the command table:
// the words understood before any command, the files read, the environment
// variables and the exit statuses. Each list mirrors a section of the README.
#include <span>
#include <string_view>

namespace cli::reference {

struct Entry {
  std::string_view name;     // "VELMO_HOME", "~/.aliyun/config.json", "2"
  std::string_view meaning;  // one line
};

// The words that stand in place of a command ("--version"), with the
// operands they take, if any, after the word.
struct Word {
  std::string_view word;
  std::string_view operands;  // "[<command> [<sub-command>]]" or ""
  std::string_view meaning;
};

// What "-h" and "--help" do, wherever a command's flags are listed.
constexpr std::string_view HELP_SUMMARY = "show this help; nothing is read or sent";

std::span<const Word> top_level_words();
std::span<const Entry> files();
std::span<const Entry> environment();
std::span<const Entry> exit_statuses();

}  // namespace cli::reference
