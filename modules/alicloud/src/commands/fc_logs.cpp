// `fc logs`: what a function printed, from the log store of its logConfig.
#include <atomic>
#include <csignal>
#include <set>

#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/fc.hpp"
#include "core/sys/clock.hpp"
#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "crypto/crypto.hpp"
#include "fc/api.hpp"
#include "fc/names.hpp"
#include "logs/get_logs.hpp"
#include "logs/query.hpp"
#include "logs/times.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

constexpr std::size_t DEFAULT_LIMIT = 100;
// What one poll of --follow takes at most: more than a function prints in
// two seconds unless it floods its log.
constexpr std::size_t FOLLOW_LIMIT = 1000;
constexpr std::chrono::milliseconds FOLLOW_EVERY{2000};
constexpr std::chrono::milliseconds INTERRUPT_CHECK{100};

std::atomic<bool> interrupted{false};

extern "C" void on_interrupt(int) { interrupted.store(true); }

// The function's log store, or the error that names how to give it one.
Result<logs::Store> store_of(const json::Value& function, const std::string& name) {
  logs::Store store;
  if (auto it = function.find("logConfig"); it != function.end() && it->is_object()) {
    store.project = fc::string_or(*it, "project", "");
    store.logstore = fc::string_or(*it, "logstore", "");
  }
  if (store.project.empty() || store.logstore.empty()) {
    return error_fail("function " + name + " keeps no logs (it has no log project and store) \xE2\x80\x94 fc update " +
                      name + " --log PROJECT/LOGSTORE sends them to one");
  }
  if (auto fault = logs::check_store(store)) return error_fail(*fault);
  return store;
}

// A failure of GetLogs named by what it asked and where, with a missing
// project or store told as such.
Fail named(Fail fail, const logs::Store& store, const std::string& host) {
  if (!fail.http) return fail;
  fail.http->action = "GetLogs";
  fail.http->host = host;
  if (fail.code() == "ProjectNotExist") {
    fail.message = "the log project " + store.project + " does not exist (" + fail.message + ")";
  } else if (fail.code() == "LogStoreNotExist") {
    fail.message =
        "the log store " + store.logstore + " does not exist in project " + store.project + " (" + fail.message + ")";
  }
  return fail;
}

std::string text_line(const json::Value& record) {
  std::string line = logs::local_time_text(logs::record_time(record));
  const std::string request_id = fc::string_or(record, "requestId", "");
  if (!request_id.empty()) line += " " + text::terminal_safe(request_id);
  std::string message = fc::string_or(record, "message", "");
  while (!message.empty() && (message.back() == '\n' || message.back() == '\r')) message.pop_back();
  line += " " + text::terminal_safe(message);
  return line + "\n";
}

// What one query of the filters finds in a window: with --failed, first the
// failed invocations, then what they printed.
struct Search {
  const logs::Exchange& exchange;
  const logs::Filters& filters;
  const std::string& name;
  const logs::Store& store;
  const std::string& host;

  Result<logs::Found> run(const logs::Window& window, std::size_t limit) const {
    const logs::Pause pause = [](std::chrono::milliseconds wait) { sys::sleep_for(wait); };
    std::vector<std::string> invocations;
    if (filters.failed) {
      auto failed = logs::newest_records(exchange, pause, logs::failed_invocations_query(name, filters), window,
                                         logs::MAX_FAILED_INVOCATIONS);
      if (!failed) return unexpected(named(std::move(failed).error(), store, host));
      for (const auto& record : failed->records) {
        const std::string id = fc::string_or(record, "requestId", "");
        // An id the statement could not hold safely is left out, not quoted.
        if (!id.empty() && !logs::check_request_id(id)) invocations.push_back(id);
      }
      if (invocations.empty()) return logs::Found{};
    }
    auto found = logs::newest_records(exchange, pause, logs::records_query(name, filters, invocations), window, limit);
    if (!found) return unexpected(named(std::move(found).error(), store, host));
    return found;
  }
};

// Prints each record not printed before; remembers what it printed and the
// newest time among it.
struct Printer {
  bool json_lines = false;
  std::set<std::string> printed;  // digests of the records' JSON text
  std::uint64_t newest = 0;

  void print(const logs::Found& found) {
    std::string out;
    for (const auto& record : found.records) {
      const std::string text = json::compact(record);
      if (!printed.insert(crypto::hex(crypto::sha256(text))).second) continue;
      newest = std::max(newest, logs::record_time(record));
      out += json_lines ? text + "\n" : text_line(record);
    }
    if (!out.empty()) sys::out(out);
    if (!found.complete) {
      sys::err("warning: the log service's answer stayed incomplete after " + std::to_string(logs::MAX_ASKS) +
               " tries; some records may be missing\n");
    }
  }
};

// Waits for the next poll; false once the user interrupted.
bool wait_for_poll() {
  for (auto waited = std::chrono::milliseconds(0); waited < FOLLOW_EVERY; waited += INTERRUPT_CHECK) {
    if (interrupted.load()) return false;
    sys::sleep_for(INTERRUPT_CHECK);
  }
  return !interrupted.load();
}

}  // namespace

Result<> fc_logs(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  logs::Filters filters;
  filters.request_id = args.value(flags::REQUEST_ID);
  if (filters.request_id) {
    if (auto fault = logs::check_request_id(*filters.request_id)) return usage_fail(*fault);
  }
  filters.grep = args.value(flags::GREP);
  if (filters.grep) {
    if (auto fault = logs::check_grep(*filters.grep)) return usage_fail(*fault);
  }
  filters.failed = args.on(flags::FAILED);
  const std::size_t limit = args.number(flags::LIMIT).value_or(DEFAULT_LIMIT);
  const bool follow = args.on(flags::FOLLOW);
  if (follow && args.value(flags::UNTIL)) return usage_fail("--follow reads on past any --until: give one of them");
  auto window = logs::window_at(sys::wall_seconds(), args.value(flags::SINCE), args.value(flags::UNTIL));
  if (!window) return usage_fail(std::move(window).error());

  TRY_ASSIGN(const auto target, fc_target(args));
  auto function = get_function(target, name);
  if (!function) return unexpected(missing_function(function.error(), name, target.signer.region));
  TRY_ASSIGN(const logs::Store store, store_of(*function, name));
  auto host = logs::host_of(store.project, target.signer.region);
  if (!host) return error_fail(std::move(host).error());
  const logs::Exchange exchange = logs::service_exchange(target.signer.credentials, *host, store.logstore);
  const Search search{exchange, filters, name, store, *host};

  // Set before the first query, so that an interrupt during it ends a
  // follow as quietly as one between polls.
  if (follow) std::signal(SIGINT, on_interrupt);
  Printer printer;
  printer.json_lines = args.on(flags::JSON);
  TRY_ASSIGN(const auto first, search.run(*window, limit));
  printer.print(first);
  if (!follow) return {};
  while (wait_for_poll()) {
    // From the newest second seen: a record of that second that came late
    // is found, one already printed is not printed again.
    const logs::Window next{std::max(printer.newest, window->from), sys::wall_seconds() + 1};
    auto found = search.run(next, FOLLOW_LIMIT);
    if (interrupted.load()) break;
    if (!found) return unexpected(std::move(found).error());
    printer.print(*found);
  }
  return {};
}

}  // namespace commands
