#include <unistd.h>

#include "cli/table.hpp"
#include "commands/commands.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"
#include "modelservice/chat.hpp"
#include "modelservice/hosts.hpp"
#include "logging/log.hpp"
#include "sys/io.hpp"

namespace commands {

namespace {

// The prompt of "chat MODEL -": all of standard input, byte for byte, a final
// line feed included, so a piped file is sent exactly as it is stored. It is
// read before the accounts file so that a refused prompt sends nothing and
// never starts the secrets command.
Result<std::string> prompt_from_stdin() {
  auto bytes = util::fs::read_descriptor(STDIN_FILENO, modelservice::STDIN_PROMPT_CAP);
  if (!bytes) return error_fail("reading standard input: " + bytes.error());
  // The same rule, and the same exit status, as for a prompt given as an
  // argument.
  if (!util::utf8::is_valid(*bytes)) return usage_fail("standard input is not valid UTF-8");
  return std::move(bytes).value();
}

}  // namespace

Result<> chat(const cli::Parsed& args) {
  auto form = args.on("--raw") ? modelservice::ReplyForm::Raw : modelservice::ReplyForm::Content;
  const Words& positional = args.positionals;
  // Dispatch checks the count; the usage line is the table's, never a copy.
  if (positional.size() < 2) return usage_fail(cli::usage_line(*cli::find_command("chat")));
  std::string prompt = positional[1];
  // After a bare "--" a "-" is the one-character prompt.
  if (prompt == "-" && !args.literal(1)) {
    TRY_ASSIGN(prompt, prompt_from_stdin());
  }
  TRY_ASSIGN(auto target, modelservice::request_target(args.value("--account"), args.value("--host")));
  modelservice::Question question{positional[0], std::move(prompt), args.value("--system")};
  auto reply = modelservice::ask(target, question, form);
  if (!reply) return error_fail(std::move(reply).error());
  sys::out(reply->text + "\n");
  // A cut or filtered answer reads like a whole one: say so beside it.
  if (reply->stopped_early) logging::log(logging::Level::Warn, "chat", *reply->stopped_early);
  return {};
}

}  // namespace commands
