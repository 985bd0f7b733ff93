#include "commands/all_accounts.hpp"

#include <algorithm>
#include <condition_variable>
#include <functional>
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
#include "openapi/endpoints.hpp"
#include "openapi/products.hpp"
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

// The words of one account's (or region's) run: the same flags but those
// that fan out, then its account and its region, then the operands after
// "--" so none can read as a flag.
std::vector<std::string> child_argv(const cli::Parsed& args, const Words& command,
                                    const std::optional<std::string>& account, const std::optional<std::string>& region,
                                    Form form) {
  std::vector<std::string> argv = {"velmo-alicloud"};
  argv.insert(argv.end(), command.begin(), command.end());
  for (const auto& [flag, value] : args.values) {
    if (flag == flags::REGIONS.name) continue;
    // Each account's line holds its answer as JSON, whatever form is asked
    // of the lines.
    if (form == Form::Json && flag == flags::OUTPUT.name) continue;
    argv.insert(argv.end(), {flag, value});
  }
  for (const auto& [flag, values] : args.lists) {
    for (const auto& value : values) argv.insert(argv.end(), {flag, value});
  }
  for (const auto& flag : args.switches) {
    if (flag != flags::ALL_ACCOUNTS.name && flag != flags::ALL_REGIONS.name && flag != flags::JSON.name) {
      argv.push_back(flag);
    }
  }
  if (form == Form::Json) argv.emplace_back(flags::JSON.name);
  if (account) argv.insert(argv.end(), {std::string(flags::CLOUD_ACCOUNT.name), *account});
  if (region) argv.insert(argv.end(), {std::string(flags::REGION.name), *region});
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

json::Value account_head(const AccountTarget& target) {
  json::Value line = json::Value::object();
  line["account"] = target.name;
  line["profile"] = target.profile;
  line["region"] = target.region;
  return line;
}

json::Value region_head(const std::string& region) {
  json::Value line = json::Value::object();
  line["region"] = region;
  return line;
}

// The line's pieces in order, written one after the other: the answer is
// not copied into a line of its own. `line` holds the members that name
// whose run it was.
std::vector<std::string> json_pieces(json::Value line, const AccountOutcome& outcome,
                                     std::optional<std::string_view>& as_is) {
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

void write_json(json::Value head, const AccountOutcome& outcome) {
  std::optional<std::string_view> as_is;
  const auto pieces = json_pieces(std::move(head), outcome, as_is);
  sys::out(pieces[0]);
  if (as_is) {
    sys::out(*as_is);
    sys::out(pieces[1]);
  }
}

}  // namespace

std::string account_json(const AccountTarget& target, const AccountOutcome& outcome) {
  std::optional<std::string_view> as_is;
  const auto pieces = json_pieces(account_head(target), outcome, as_is);
  if (!as_is) return pieces[0];
  return pieces[0] + std::string(*as_is) + pieces[1];
}

std::string region_heading(const std::string& region, const AccountOutcome& outcome) {
  const std::string name = text::terminal_safe(region);
  if (!outcome.ok) return "== region " + name + ": " + outcome.message + "\n";
  return "== region " + name + "\n";
}

std::string region_json(const std::string& region, const AccountOutcome& outcome) {
  std::optional<std::string_view> as_is;
  const auto pieces = json_pieces(region_head(region), outcome, as_is);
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

namespace {

// One run of this program: its words, and how its outcome is written.
struct Child {
  std::vector<std::string> argv;
  std::function<void(const AccountOutcome&)> write;
};

// Runs every child, at most MAX_PARALLEL at once, and writes their
// outcomes in the children's order. Whether any failed.
bool run_children(const std::vector<Child>& children) {
  // Each worker takes the next child and leaves its outcome in that child's
  // slot. A child's output is written once it and every child before it
  // have finished, and dropped then; a worker starts a child only while
  // fewer than MAX_PARALLEL outputs are held, so a slow first child cannot
  // make the others pile up in memory.
  std::vector<std::optional<AccountOutcome>> finished(children.size());
  std::mutex lock;
  std::condition_variable room;
  std::size_t next = 0, written = 0;
  bool failed = false;
  auto write_ready = [&] {
    for (; written < children.size() && finished[written]; ++written) {
      const AccountOutcome& outcome = *finished[written];
      if (!outcome.notes.empty()) sys::err(outcome.notes);
      children[written].write(outcome);
      failed = failed || !outcome.ok;
      finished[written].reset();
    }
  };
  auto work = [&] {
    for (;;) {
      std::size_t i = 0;
      {
        std::unique_lock guard(lock);
        room.wait(guard, [&] { return next >= children.size() || next < written + MAX_PARALLEL; });
        if (next >= children.size()) return;
        i = next++;
      }
      auto outcome = outcome_of(sys::run_process("/proc/self/exe", children[i].argv, CAPS));
      // Written under the lock, so the outputs keep the children's order.
      std::lock_guard guard(lock);
      finished[i] = std::move(outcome);
      write_ready();
      room.notify_all();
    }
  };
  {
    std::vector<std::jthread> workers;
    for (std::size_t n = 0; n < std::min(MAX_PARALLEL, children.size()); ++n) workers.emplace_back(work);
  }
  return failed;
}

// A name that names a region, in the words a usage fault quotes.
Result<> check_region_word(const std::string& region) {
  if (!openapi::is_region(region)) {
    return usage_fail(std::string(flags::REGIONS.name) + " names " + text::quoted(region) +
                      ", which is not a region name such as eu-central-1");
  }
  return {};
}

}  // namespace

Result<std::optional<Words>> chosen_regions(const cli::Parsed& args, std::string_view product) {
  const bool every = args.on(flags::ALL_REGIONS);
  const auto named = args.value(flags::REGIONS);
  if (!every && !named) return std::optional<Words>();
  const std::string fan_out(every ? flags::ALL_REGIONS.name : flags::REGIONS.name);
  if (every && named) {
    return usage_fail(std::string(flags::ALL_REGIONS.name) + " cannot be combined with " +
                      std::string(flags::REGIONS.name));
  }
  for (const cli::Flag* flag : {&flags::REGION, &flags::ENDPOINT, &flags::DRY_RUN}) {
    if (args.value(*flag) || args.on(*flag)) {
      return usage_fail(fan_out + " cannot be combined with " + std::string(flag->name) +
                        " \xE2\x80\x94 it runs the command once in each region");
    }
  }
  const openapi::Product* known = openapi::find_product(product);
  // One endpoint for the world answers the same in every region.
  if (known && known->scope == openapi::Scope::Global) {
    return usage_fail("product " + std::string(known->name) + " has one endpoint for every region \xE2\x80\x94 " +
                      fan_out + " would send the same request again and again");
  }
  Words regions;
  if (every) {
    const auto offered = known ? openapi::offered_regions(*known) : std::span<const std::string_view>();
    if (offered.empty()) {
      return usage_fail("no region list is kept for product " + text::quoted(known ? known->name : product) +
                        " \xE2\x80\x94 name the regions with " + std::string(flags::REGIONS.name) + " R1,R2");
    }
    regions.assign(offered.begin(), offered.end());
    return std::optional<Words>(std::move(regions));
  }
  for (std::size_t start = 0;;) {
    const std::size_t comma = named->find(',', start);
    std::string region = named->substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    TRY(check_region_word(region));
    if (std::find(regions.begin(), regions.end(), region) != regions.end()) {
      return usage_fail(std::string(flags::REGIONS.name) + " names " + region + " twice");
    }
    regions.push_back(std::move(region));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return std::optional<Words>(std::move(regions));
}

Result<> for_all_accounts(const cli::Parsed& args, const Words& command, const Words& regions) {
  TRY(check_all_accounts(args));
  TRY_ASSIGN(const auto config, fleet::load_config(modelservice::HOST_NAMES));
  const auto profiles = profile_set();
  std::vector<AccountTarget> targets;
  for (const auto& account : config.accounts) {
    if (!account.aliyun_profile) continue;
    if (regions.empty()) {
      targets.push_back({account.name, *account.aliyun_profile, region_of(args, account, profiles)});
      continue;
    }
    // Every account in every region, the account's regions together.
    for (const auto& region : regions) targets.push_back({account.name, *account.aliyun_profile, region});
  }
  if (targets.empty()) {
    return error_fail(
        "no account of the accounts file names an aliyun_profile \xE2\x80\x94 see `velmo alicloud accounts`");
  }
  const Form form = json_form(args, flags::JSON) ? Form::Json : Form::Text;
  std::vector<Child> children;
  for (const auto& target : targets) {
    std::optional<std::string> region;
    if (!regions.empty()) region = target.region;
    children.push_back(
        {child_argv(args, command, target.name, region, form), [&target, form](const AccountOutcome& outcome) {
           if (form == Form::Json) {
             write_json(account_head(target), outcome);
           } else {
             sys::out(account_heading(target, outcome));
             if (outcome.ok) sys::out(outcome.out);
           }
         }});
  }
  if (run_children(children)) return unexpected(Fail{Fail::Kind::Error, ""});
  return {};
}

Result<> for_all_regions(const cli::Parsed& args, const Words& command, const Words& regions) {
  const Form form = json_form(args, flags::JSON) ? Form::Json : Form::Text;
  std::vector<Child> children;
  for (const auto& region : regions) {
    children.push_back(
        {child_argv(args, command, std::nullopt, region, form), [&region, form](const AccountOutcome& outcome) {
           if (form == Form::Json) {
             write_json(region_head(region), outcome);
           } else {
             sys::out(region_heading(region, outcome));
             if (outcome.ok) sys::out(outcome.out);
           }
         }});
  }
  if (run_children(children)) return unexpected(Fail{Fail::Kind::Error, ""});
  return {};
}

}  // namespace commands
