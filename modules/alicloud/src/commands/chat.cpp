#include <unistd.h>

#include "cli/command.hpp"
#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/model_service.hpp"
#include "core/logging/log.hpp"
#include "core/sys/io.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"
#include "modelservice/chat.hpp"
#include "modelservice/hosts.hpp"
#include "modelservice/stream.hpp"

namespace commands {

namespace flags = cli::flags;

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

// The optional members of the request. The parser has checked the values
// against the table; what stays here is the rule between two flags.
Result<> read_settings(const cli::Parsed& args, modelservice::Question& question) {
  if (auto tokens = args.number(flags::MAX_TOKENS)) question.max_tokens = static_cast<std::uint32_t>(*tokens);
  question.temperature = args.decimal(flags::TEMPERATURE);
  if (auto thinking = args.choice(flags::THINKING)) {
    question.thinking = *thinking == "on" ? modelservice::Thinking::On : modelservice::Thinking::Off;
  }
  if (args.on(flags::REASONING) && !args.on(flags::STREAM)) {
    return usage_fail("--reasoning needs --stream: the thinking is shown while it arrives");
  }
  return {};
}

}  // namespace

Result<> chat(const cli::Parsed& args) {
  auto form = args.on(flags::RAW) ? modelservice::ReplyForm::Raw : modelservice::ReplyForm::Content;
  const Words& positional = args.positionals;
  // Dispatch checks the count; the usage line is the table's, never a copy.
  if (positional.size() < 2) {
    return usage_fail(args.command ? cli::command_usage_line(*args.command)
                                   : std::string("chat takes a model and a prompt"));
  }
  modelservice::Question question{positional[0], positional[1], args.value(flags::SYSTEM)};
  TRY(read_settings(args, question));
  // After a bare "--" a "-" is the one-character prompt.
  if (question.prompt == "-" && !args.literal(1)) {
    TRY_ASSIGN(question.prompt, prompt_from_stdin());
  }
  TRY_ASSIGN(auto target, request_target(args.value(flags::ACCOUNT), args.value(flags::HOST)));

  if (args.on(flags::STREAM)) {
    modelservice::StreamView view{
        form, args.on(flags::REASONING) ? modelservice::Reasoning::Shown : modelservice::Reasoning::Hidden,
        sys::stderr_is_terminal() ? modelservice::ThinkingText::TerminalSafe : modelservice::ThinkingText::AsReceived};
    auto streamed = modelservice::ask_streamed(target, question, view, {sys::out_piece, sys::err_piece});
    sys::end_pieces();
    if (!streamed) return error_fail(with_chat_hint(std::move(streamed).error(), target));
    if (streamed->finish_reason) {
      if (auto why = modelservice::early_stop_reason(*streamed->finish_reason)) {
        logging::log(logging::Level::Warn, "chat", *why);
      }
    }
    if (args.on(flags::USAGE)) sys::err(modelservice::usage_line(streamed->usage) + "\n");
    return {};
  }
  auto reply = modelservice::ask(target, question, form);
  if (!reply) return error_fail(with_chat_hint(std::move(reply).error(), target));
  sys::out(reply->text + "\n");
  // A cut or filtered answer reads like a whole one: say so beside it.
  if (reply->stopped_early) logging::log(logging::Level::Warn, "chat", *reply->stopped_early);
  if (args.on(flags::USAGE)) sys::err(modelservice::usage_line(reply->usage) + "\n");
  return {};
}

}  // namespace commands
