#include "cli/dispatch.hpp"

#include "cli/complete_word.hpp"
#include "cli/help.hpp"
#include "cli/parse.hpp"
#include "cli/table.hpp"
#include "cli/version.hpp"
#include "commands/commands.hpp"
#include "core/config/secrets.hpp"
#include "core/sys/io.hpp"

namespace cli {

namespace {

struct Resolved {
  const Command* command = nullptr;  // a command or sub-command, or the group when no sub-command was named
  Words words;                       // the words after the command (and sub-command) word
};

// The command the words name: the first word picks a command or group, and
// for a group the second word, whatever it looks like, picks the sub-command.
Result<Resolved> resolve(const Words& args) {
  const Command* command = find_command(args[0]);
  if (!command) return usage_fail(unknown_command(args[0]));
  Words rest(args.begin() + 1, args.end());
  if (!is_group(*command)) return Resolved{command, std::move(rest)};
  if (!rest.empty()) {
    if (const Command* sub = find_sub(*command, rest[0])) return Resolved{sub, Words(rest.begin() + 1, rest.end())};
  }
  return Resolved{command, std::move(rest)};
}

Result<> print_help(const Command& command) {
  sys::out(command_help(command));
  return {};
}

}  // namespace

Result<> run(const Words& args) {
  if (args.empty() || args[0] == "-h" || args[0] == "--help" || (args[0] == "help" && args.size() == 1)) {
    sys::out(overview());
    return {};
  }
  if (args[0] == "--describe") {
    sys::out(description_line());
    return {};
  }
  // Before everything that could read the secrets environment file: the
  // shells call this on every Tab.
  if (args[0] == COMPLETE_WORD) return complete(Words(args.begin() + 1, args.end()));
  if (args[0] == VERSION_WORD) {
    sys::out(version_line() + "\n");
    return {};
  }
  // "help fc create" is "fc create --help".
  if (args[0] == "help") {
    TRY_ASSIGN(const Resolved named, resolve(Words(args.begin() + 1, args.end())));
    return print_help(*named.command);
  }

  TRY_ASSIGN(const Resolved resolved, resolve(args));
  const Command& command = *resolved.command;
  // Help is looked for before anything else, so that asking for it can
  // never read a file, send a request or fail on the other words.
  if (asks_for_help(resolved.words)) return print_help(command);
  if (is_group(command)) {
    // A slip of a sub-command's name is named as such; anything else gets
    // the group's usage line.
    if (!resolved.words.empty()) {
      if (auto near = unknown_sub(command, resolved.words[0])) return usage_fail(*near);
    }
    return usage_fail(usage_line(command));
  }

  TRY_ASSIGN(const Parsed parsed, parse(command, resolved.words));
  if (parsed.positionals.size() < command.min_positionals) return usage_fail(usage_line(command));
  if (auto fault = extra_words_fault(command, parsed.positionals)) return usage_fail(std::move(*fault));
  if (auto fault = missing_required(command, parsed)) return usage_fail(std::move(*fault));
  // Only a command that is about to act reads the secrets environment file:
  // help, the version and usage errors touch no file at all.
  config::secrets::apply_to_process_env();
  return command.handler(parsed);
}

}  // namespace cli
