// `fc invoke`: one call of a function with an event, its answer as received.
#include <unistd.h>

#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/creds.hpp"
#include "commands/dry_run.hpp"
#include "commands/fc.hpp"
#include "commands/fc_releases.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "fc/api.hpp"
#include "fc/invocation.hpp"
#include "fc/names.hpp"
#include "fc/releases.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

// The rules between the flags, before any file is read.
Result<fc::Invocation> invocation_of(const cli::Parsed& args) {
  fc::Invocation out;
  out.async = args.on(flags::ASYNC);
  out.log_tail = args.on(flags::LOG_TAIL);
  if (args.value(flags::DATA) && args.value(flags::DATA_FILE)) {
    return usage_fail("fc invoke takes --data or --data-file, not both");
  }
  if (auto id = args.value(flags::TASK_ID)) {
    if (!out.async) return usage_fail("--task-id goes with --async: only a queued invocation is a task");
    if (!fc::is_task_id(*id)) return usage_fail(fc::bad_task_id(*id));
    out.task_id = *id;
  }
  // A queued invocation is answered before it runs: there is no log yet.
  if (out.async && out.log_tail) return usage_fail("--log goes without --async: a queued invocation has no log yet");
  if (auto qualifier = args.value(flags::INVOKE_QUALIFIER)) {
    if (!fc::is_qualifier(*qualifier)) return usage_fail(fc::bad_qualifier(*qualifier));
    out.qualifier = *qualifier;
  }
  return out;
}

// The event, held to the limit of the way it is sent before anything goes:
// the service would refuse a larger one only after it had arrived.
Result<std::string> event_of(const cli::Parsed& args, bool async) {
  const std::size_t limit = async ? fc::MAX_ASYNC_EVENT : fc::MAX_SYNC_EVENT;
  auto too_large = [&](const std::string& what) {
    return usage_fail(what + " is larger than " + util::fs::size_text(limit) + ", the most " +
                      (async ? "an asynchronous" : "a synchronous") + " invocation takes");
  };
  if (auto data = args.value(flags::DATA)) {
    if (data->size() > limit) return too_large("the --data event");
    return std::move(*data);
  }
  const auto file = args.value(flags::DATA_FILE);
  if (!file) return std::string();
  const bool from_stdin = *file == "-";
  auto bytes = from_stdin ? util::fs::read_descriptor(STDIN_FILENO, limit)
                          : util::fs::read_file(*file, limit, util::fs::Kinds::Any);
  const std::string what = from_stdin ? std::string("standard input") : text::quoted(*file);
  if (!bytes) {
    if (bytes.error() == "larger than " + util::fs::size_text(limit)) return too_large("the event in " + what);
    return error_fail("reading " + what + ": " + bytes.error());
  }
  return std::move(bytes).value();
}

// What the dry run shows for the event: its size, never its bytes, which
// may be binary or large.
std::optional<std::string> shown_event(const std::string& event) {
  if (event.empty()) return std::nullopt;
  return "<" + std::to_string(event.size()) + " bytes of event>";
}

Result<openapi::RawAnswer> send_invocation(const FcTarget& target, openapi::Request request) {
  request.product = std::string(openapi::FC.name);
  request.region = target.signer.region;
  request.account_id = target.account_id;
  request.version = std::string(fc::VERSION);
  auto answer = openapi::send_raw(target.signer.credentials, std::move(request), openapi::Progress::Shown);
  if (!answer) return error_fail(std::move(answer).error());
  return std::move(*answer);
}

// The log tail as the function wrote it, made safe for a terminal.
std::string log_text(const openapi::RawAnswer& answer) {
  const auto tail = fc::header_of(answer.headers, fc::LOG_RESULT_HEADER);
  if (!tail) return "(the answer carried no log)\n";
  const auto decoded = fc::base64_decoded(*tail);
  if (!decoded) return "(the answer's log is not Base64)\n";
  std::string out = text::terminal_safe(*decoded, text::LineFeeds::Kept);
  if (!out.empty() && out.back() != '\n') out += '\n';
  return out;
}

std::string request_id_of(const openapi::RawAnswer& answer) {
  auto id = fc::header_of(answer.headers, fc::REQUEST_ID_HEADER);
  if (!id || id->empty()) id = answer.request_id;
  return id && !id->empty() ? text::terminal_safe(*id) : std::string("(none given)");
}

}  // namespace

Result<> fc_invoke(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const fc::Invocation invocation, invocation_of(args));
  TRY_ASSIGN(std::string event, event_of(args, invocation.async));
  const std::optional<std::string> shown = shown_event(event);
  Step invoke{fc::invoke_request(name, invocation, std::move(event)), shown, "", true, std::nullopt};
  if (args.on(flags::DRY_RUN)) {
    TRY_ASSIGN(const auto target, fc_dry_target(args));
    sys::out(dry_header(target) + dry_account_lookup(target) + dry_steps(target, {invoke}));
    return {};
  }
  TRY_ASSIGN(const auto target, fc_target(args));
  auto answer = send_invocation(target, std::move(invoke.request));
  if (!answer) return unexpected(about_function(answer.error(), name, target.signer.region));
  if (invocation.async) {
    std::string out = "request id " + request_id_of(*answer) + "\n";
    if (invocation.task_id) out += "task id " + *invocation.task_id + "\n";
    sys::out(out);
    return {};
  }
  sys::out(answer->body);
  if (invocation.log_tail) sys::err(log_text(*answer));
  // The function's own failure: its answer is printed, and the status says so.
  if (const auto error_type = fc::header_of(answer->headers, fc::ERROR_TYPE_HEADER)) {
    return error_fail("function " + name + " failed: " + text::terminal_safe(text::bounded(*error_type)) +
                      " (request id " + request_id_of(*answer) + ")");
  }
  return {};
}

}  // namespace commands
