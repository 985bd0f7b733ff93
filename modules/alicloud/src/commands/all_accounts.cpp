#include "commands/all_accounts.hpp"

#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

#include "cli/flags.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "core/sys/process.hpp"
#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"
#include "credentials/environment.hpp"
#include "fleet/accounts.hpp"
#include "modelservice/catalogue.hpp"
#include "openapi/profiles.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

constexpr std::string_view PREFIX = "velmo-alicloud: ";
// An answer may be as large as a control-plane answer may be.
constexpr sys::OutputCaps CAPS{64 * util::fs::MiB, 1 * util::fs::MiB};

// The profiles' regions, to name the region each account acts in.
std::optional<openapi::ProfileSet> profile_set() {
  const auto path = openapi::aliyun_config_path();
  if (!path) return std::nullopt;
  auto text = util::fs::read_text_file_if_exists(*path, util::fs::ALIYUN_CONFIG_CAP);
  if (!text || !*text) return std::nullopt;
  auto set = openapi::profile_set_in(*path, **text);
  if (!set) return std::nullopt;
  return std::move(*set);
}

// The region as the account's own run chooses it: --region, the account's,
// its profile's, the environment's.
std::string region_of(const cli::Parsed& args, const fleet::Account& account,
                      const std::optional<openapi::ProfileSet>& profiles) {
  if (auto region = args.value(flags::REGION)) return *region;
  if (account.region) return *account.region;
  if (profiles) {
    if (const auto* profile = profiles->find(*account.aliyun_profile); profile && !profile->region_id.empty()) {
      return profile->region_id;
    }
  }
  if (auto region = credentials::env_lookup(credentials::REGION_VARIABLE)) return *region;
  return "?";
}

// The words of one account's run: the same flags, then its account, then
// the operands after "--" so none can read as a flag.
std::vector<std::string> child_argv(const cli::Parsed& args, const Words& command, const std::string& account,
                                    Form form) {
  std::vector<std::string> argv = {"velmo-alicloud"};
  argv.insert(argv.end(), command.begin(), command.end());
  for (const auto& [flag, value] : args.values) {
    // Each account's line holds its answer as JSON, whatever form is asked
    // of the lines.
    if (form == Form::Json && flag == flags::OUTPUT.name) continue;
    argv.insert(argv.end(), {flag, value});
  }
  for (const auto& [flag, values] : args.lists) {
    for (const auto& value : values) argv.insert(argv.end(), {flag, value});
  }
  for (const auto& flag : args.switches) {
    if (flag != flags::ALL_ACCOUNTS.name && flag != flags::JSON.name) argv.push_back(flag);
  }
  if (form == Form::Json) argv.emplace_back(flags::JSON.name);
  argv.insert(argv.end(), {std::string(flags::CLOUD_ACCOUNT.name), account});
  if (!args.positionals.empty()) {
    argv.push_back("--");
    argv.insert(argv.end(), args.positionals.begin(), args.positionals.end());
  }
  return argv;
}

AccountOutcome outcome_of(Expected<sys::ProcessOutcome, std::string> run) {
  AccountOutcome out;
  if (!run) {
    out.message = "could not start: " + run.error();
    return out;
  }
  // An answer may be tens of MiB: moved when it needs no repair, not copied.
  out.out = util::utf8::is_valid(run->out) ? std::move(run->out) : util::utf8::lossy(run->out);
  std::string err = util::utf8::lossy(run->err);
  if (run->end == sys::ProcessOutcome::End::Exited && run->code == 0) {
    out.ok = true;
    out.notes = std::move(err);
    return out;
  }
  // The failure is the last line the run wrote; what came before it
  // (warnings, diagnostics) is passed on as it is.
  while (!err.empty() && err.back() == '\n') err.pop_back();
  const std::size_t cut = err.rfind('\n');
  std::string last = cut == std::string::npos ? err : err.substr(cut + 1);
  if (cut != std::string::npos) out.notes = err.substr(0, cut + 1);
  if (last.starts_with(PREFIX)) last.erase(0, PREFIX.size());
  if (run->end == sys::ProcessOutcome::End::Signaled) {
    last = "ended by signal " + std::to_string(run->code);
  } else if (run->end == sys::ProcessOutcome::End::TooMuchOutput) {
    last = "wrote more than " + util::fs::size_text(CAPS.out) + " of output";
  } else if (last.empty()) {
    last = "exited with status " + std::to_string(run->code);
  }
  out.message = std::move(last);
  return out;
}

}  // namespace

std::string account_heading(const AccountTarget& target, const AccountOutcome& outcome) {
  const std::string name = text::terminal_safe(target.name);
  if (!outcome.ok) return "== account " + name + ": " + outcome.message + "\n";
  return "== account " + name + " (profile " + text::terminal_safe(target.profile) + ", region " +
         text::terminal_safe(target.region) + ")\n";
}

std::string account_text(const AccountTarget& target, const AccountOutcome& outcome) {
  return account_heading(target, outcome) + (outcome.ok ? outcome.out : std::string());
}

json::Value failure_json(const Fail& fail) {
  json::Value error = json::Value::object();
  if (fail.http) {
    const HttpFailure& http = *fail.http;
    if (!http.action.empty()) error["action"] = http.action;
    error["status"] = http.status;
    if (!http.code.empty()) error["code"] = http.code;
    error["message"] = http.message.empty() ? fail.message : http.message;
    if (!http.request_id.empty()) error["request_id"] = http.request_id;
  } else {
    error["message"] = fail.message;
  }
  return error;
}

std::string failure_line(const Fail& fail) {
  json::Value line = json::Value::object();
  line["error"] = failure_json(fail);
  return json::compact(line) + "\n";
}

namespace {

// The error a failed run's own --json printed: one line {"error":{…}}.
std::optional<json::Value> printed_error(const std::string& out) {
  auto line = json::parse(out);
  if (!line || !line->is_object() || line->size() != 1) return std::nullopt;
  auto it = line->find("error");
  if (it == line->end() || !it->is_object()) return std::nullopt;
  return std::move(*it);
}

// The run's output as it would read after parsing and writing it compactly
// again, when that is the text itself: the run is this program's own
// `--json`, one line that json::compact wrote. Only its JSON-ness is checked
// then, without the document tree, which takes several times the answer's
// size for an answer of tens of MiB. Anything else takes the long way.
std::optional<std::string_view> compact_as_is(std::string_view out) {
  if (out.size() < 2 || out.back() != '\n' || out.find('\n') != out.size() - 1) return std::nullopt;
  out.remove_suffix(1);
  if (out.front() != '{' && out.front() != '[') return std::nullopt;
  // No white space between the tokens, as compact writing has none.
  bool in_string = false, escaped = false;
  for (char c : out) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == ' ' || c == '\t' || c == '\r') {
      return std::nullopt;
    }
  }
  if (!nlohmann::json::accept(out.begin(), out.end())) return std::nullopt;
  return out;
}

// The line's pieces in order, written one after the other: the answer is
// not copied into a line of its own.
std::vector<std::string> json_pieces(const AccountTarget& target, const AccountOutcome& outcome,
                                     std::optional<std::string_view>& as_is) {
  json::Value line = json::Value::object();
  line["account"] = target.name;
  line["profile"] = target.profile;
  line["region"] = target.region;
  as_is.reset();
  if (outcome.ok) {
    as_is = compact_as_is(outcome.out);
    if (as_is) {
      std::string head = json::compact(line);
      head.pop_back();  // the closing brace, after "result"
      return {head + ",\"result\":", "}\n"};
    }
    auto answer = json::parse(outcome.out);
    if (answer) {
      line["result"] = std::move(*answer);
    } else {
      line["error"] = failure_json(Fail::error("the answer was not JSON: " + answer.error()));
    }
  } else if (auto printed = printed_error(outcome.out)) {
    line["error"] = std::move(*printed);
  } else {
    line["error"] = failure_json(Fail::error(outcome.message));
  }
  return {json::compact(line) + "\n"};
}

void write_json(const AccountTarget& target, const AccountOutcome& outcome) {
  std::optional<std::string_view> as_is;
  const auto pieces = json_pieces(target, outcome, as_is);
  sys::out(pieces[0]);
  if (as_is) {
    sys::out(*as_is);
    sys::out(pieces[1]);
  }
}

}  // namespace

std::string account_json(const AccountTarget& target, const AccountOutcome& outcome) {
  std::optional<std::string_view> as_is;
  const auto pieces = json_pieces(target, outcome, as_is);
  if (!as_is) return pieces[0];
  return pieces[0] + std::string(*as_is) + pieces[1];
}

Result<> check_all_accounts(const cli::Parsed& args) {
  for (const cli::Flag* flag : {&flags::CLOUD_ACCOUNT, &flags::PROFILE}) {
    if (args.value(*flag)) {
      return usage_fail(std::string(flags::ALL_ACCOUNTS.name) + " cannot be combined with " + std::string(flag->name) +
                        " \xE2\x80\x94 it runs the command for every account with an aliyun_profile");
    }
  }
  return {};
}

Result<> for_all_accounts(const cli::Parsed& args, const Words& command) {
  TRY(check_all_accounts(args));
  TRY_ASSIGN(const auto config, fleet::load_config(modelservice::HOST_NAMES));
  const auto profiles = profile_set();
  std::vector<AccountTarget> targets;
  for (const auto& account : config.accounts) {
    if (!account.aliyun_profile) continue;
    targets.push_back({account.name, *account.aliyun_profile, region_of(args, account, profiles)});
  }
  if (targets.empty()) {
    return error_fail(
        "no account of the accounts file names an aliyun_profile \xE2\x80\x94 see `velmo alicloud accounts`");
  }
  const Form form = json_form(args, flags::JSON) ? Form::Json : Form::Text;

  // Each worker takes the next account and leaves its outcome in that
  // account's slot. An account's output is written once it and every
  // account before it have finished, and dropped then; a worker starts an
  // account only while fewer than MAX_PARALLEL outputs are held, so a slow
  // first account cannot make the others pile up in memory.
  std::vector<std::optional<AccountOutcome>> finished(targets.size());
  std::mutex lock;
  std::condition_variable room;
  std::size_t next = 0, written = 0;
  bool failed = false;
  auto write_ready = [&] {
    for (; written < targets.size() && finished[written]; ++written) {
      const AccountOutcome& outcome = *finished[written];
      if (!outcome.notes.empty()) sys::err(outcome.notes);
      if (form == Form::Json) {
        write_json(targets[written], outcome);
      } else {
        sys::out(account_heading(targets[written], outcome));
        if (outcome.ok) sys::out(outcome.out);
      }
      failed = failed || !outcome.ok;
      finished[written].reset();
    }
  };
  auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock guard(lock);
        room.wait(guard, [&] { return next >= targets.size() || next < written + MAX_PARALLEL; });
        if (next >= targets.size()) return;
        i = next++;
      }
      auto outcome =
          outcome_of(sys::run_process("/proc/self/exe", child_argv(args, command, targets[i].name, form), CAPS));
      // Written under the lock, so the outputs keep the file's order.
      std::lock_guard guard(lock);
      finished[i] = std::move(outcome);
      write_ready();
      room.notify_all();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t n = 0; n < std::min(MAX_PARALLEL, targets.size()); ++n) workers.emplace_back(work);
  }

  if (failed) return unexpected(Fail{Fail::Kind::Error, ""});
  return {};
}

}  // namespace commands
