#include "modelservice/status_report.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <mutex>
#include <system_error>
#include <thread>

#include "core/text/text.hpp"
#include "core/util/utf8.hpp"
#include "modelservice/probe.hpp"

namespace modelservice {

namespace {

bool binds(const fleet::Account& account, const Host& host) {
  for (const auto& binding : account.keys) {
    if (binding.host == host.name) return true;
  }
  return false;
}

}  // namespace

std::vector<const Host*> status_hosts(const fleet::Account& account, const HostTable& table) {
  std::vector<const Host*> shown;
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (i < ALWAYS_SHOWN || binds(account, table[i])) shown.push_back(&table[i]);
  }
  return shown;
}

namespace {

// The keys the worker threads found, handed to the main thread's probes.
struct Found {
  std::mutex lock;
  std::vector<std::pair<std::size_t, std::optional<fleet::KeyAnswer>>> fresh;
};

struct Pipe {
  int read = -1, write = -1;
  Pipe() {
    int fds[2];
    if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
      read = fds[0];
      write = fds[1];
    }
  }
  ~Pipe() {
    if (read >= 0) ::close(read);
    if (write >= 0) ::close(write);
  }
  Pipe(const Pipe&) = delete;
  Pipe& operator=(const Pipe&) = delete;
};

}  // namespace

std::vector<StatusRow> status_rows(const fleet::Account& account, const fleet::KeyLookups& lookups,
                                   const HostTable& table) {
  const auto hosts = status_hosts(account, table);
  std::vector<StatusRow> rows(hosts.size());
  for (std::size_t i = 0; i < hosts.size(); ++i) rows[i].host = hosts[i];
  Pipe wake;
  Found found;
  std::vector<std::size_t> probed_rows;  // the row of each probe, in the order sent
  std::vector<std::string> probe_keys;   // the key each probe carries
  std::size_t taken = 0;
  std::vector<Expected<https::Response, std::string>> outcomes;
  {
    // Each host's key is looked up on its own thread, all at once; its probe
    // leaves as soon as the key is known, while slower lookups still run.
    std::vector<std::jthread> workers;
    for (std::size_t i = 0; i < hosts.size(); ++i) {
      auto look_up = [&, i] {
        auto key = key_for_host(account, *hosts[i], lookups);
        {
          std::lock_guard guard(found.lock);
          found.fresh.emplace_back(i, std::move(key));
        }
        // A full pipe already says that keys are waiting.
        if (wake.write >= 0 && ::write(wake.write, "k", 1) < 0) {}
      };
      // Without a thread (or a pipe to say a key is known) the lookup runs
      // here, before the probes.
      if (wake.read < 0) {
        look_up();
        continue;
      }
      try {
        workers.emplace_back(look_up);
      } catch (const std::system_error&) {
        look_up();
      }
    }
    https::Arrivals arrivals;
    arrivals.wake_fd = wake.read;
    arrivals.take = [&] {
      std::vector<std::pair<std::size_t, std::optional<fleet::KeyAnswer>>> fresh;
      {
        std::lock_guard guard(found.lock);
        fresh.swap(found.fresh);
      }
      std::vector<https::Request> probes;
      for (auto& [i, key] : fresh) {
        ++taken;
        if (!key) continue;
        StatusRow& row = rows[i];
        if (!*key) {
          row.key_why = std::move(*key).error();
          continue;
        }
        row.key_present = true;
        row.key_source = (*key)->source;
        row.key_length = util::utf8::length((*key)->key);
        probes.push_back(model_list_request(base_url(*row.host), (*key)->key));
        probed_rows.push_back(i);
        probe_keys.push_back((*key)->key);
      }
      return std::pair(std::move(probes), taken < hosts.size());
    };
    outcomes = https::send_as_ready(arrivals);
  }  // every worker joined here, before the pipe closes
  for (std::size_t i = 0; i < probed_rows.size(); ++i) {
    StatusRow& row = rows[probed_rows[i]];
    auto ids = i < outcomes.size()
                   ? read_model_list(https::without_secrets(std::move(outcomes[i]), {probe_keys[i]}), row.host->name)
                   : Result<std::vector<std::string>>(error_fail("transport: the transfer was interrupted"));
    if (ids) {
      row.probe = ids->size();
    } else {
      row.probe = std::move(ids).error().message;
    }
  }
  return rows;
}

bool any_key(const std::vector<StatusRow>& rows) {
  for (const auto& row : rows) {
    if (row.key_present) return true;
  }
  return false;
}

std::vector<std::string> failing_hosts(const std::vector<StatusRow>& rows) {
  std::vector<std::string> hosts;
  for (const auto& row : rows) {
    const bool unresolved = !row.key_present && !row.key_why.empty();
    const bool refused = row.key_present && std::holds_alternative<std::string>(row.probe);
    if (unresolved || refused) hosts.emplace_back(row.host->name);
  }
  return hosts;
}

std::string status_text(const fleet::Account& account, const std::vector<StatusRow>& rows) {
  // Names, purposes and labels come from the accounts file and error texts
  // from a server: none of them may drive the terminal.
  using text::terminal_safe;
  std::string out = "account " + terminal_safe(account.name) + "\n";
  if (account.purpose) out += "        " + terminal_safe(*account.purpose) + "\n";
  for (const auto& row : rows) {
    out += "host    " + text::pad_right(row.host->name, 28) + " ";
    if (row.key_present) {
      out += "key present (from " + terminal_safe(row.key_source.value_or("")) + ", " + std::to_string(row.key_length) +
             " chars)";
      if (const auto* count = std::get_if<std::size_t>(&row.probe)) {
        out += " — reachable, " + std::to_string(*count) + " models";
      } else if (const auto* error = std::get_if<std::string>(&row.probe)) {
        out += " — UNREACHABLE: " + terminal_safe(*error);
      }
    } else if (!row.key_why.empty()) {
      out += "key not resolved (" + terminal_safe(row.key_why) + ")";
    } else {
      out += "no key bound";
    }
    out += "\n";
    // A declared host's note is the file's text, and optional.
    if (row.host->origin == Origin::BuiltIn) {
      out += "        " + std::string(row.host->note) + "\n";
    } else if (!row.host->note.empty()) {
      out += "        " + terminal_safe(row.host->note) + "\n";
    }
  }
  return out;
}

json::Value status_json(json::Value account, const std::vector<StatusRow>& rows) {
  json::Value hosts = json::Value::array();
  for (const auto& row : rows) {
    json::Value entry = json::Value::object();
    entry["host"] = std::string(row.host->name);
    entry["base_url"] = base_url(*row.host);
    entry["key_present"] = row.key_present;
    entry["key_source"] = row.key_source ? json::Value(*row.key_source) : json::Value(nullptr);
    entry["key_length"] = row.key_length;
    json::Value probe = json::Value::object();
    if (const auto* count = std::get_if<std::size_t>(&row.probe)) {
      probe["reachable"] = true;
      probe["models"] = *count;
    } else {
      probe["reachable"] = false;
      const auto* error = std::get_if<std::string>(&row.probe);
      probe["reason"] = error ? *error : std::string("no key bound");
      // Scripts read the reason; the detail says why a bound key gave nothing.
      if (!error && !row.key_why.empty()) probe["detail"] = row.key_why;
    }
    entry["probe"] = std::move(probe);
    hosts.push_back(std::move(entry));
  }
  json::Value out = json::Value::object();
  out["account"] = std::move(account);
  out["hosts"] = std::move(hosts);
  return out;
}

}  // namespace modelservice
