#pragma once
// The status report: for one account and every host of the table, whether a
// key resolves and whether the host answers with it. Keys are measured and
// dropped, never shown.
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.hpp"
#include "modelservice/hosts.hpp"

namespace modelservice {

struct ProbeNotRun {};

struct StatusRow {
  const Host* host = nullptr;
  bool key_present = false;
  std::optional<std::string> key_source;
  std::size_t key_length = 0;
  // Why the account's binding for the host gave no key; empty when the
  // account binds none for it (or the key resolved).
  std::string key_why;
  // The number of models the host listed, or the probe's error text.
  std::variant<ProbeNotRun, std::size_t, std::string> probe;
};

// The hosts the report has a row for, in table order: the first
// ALWAYS_SHOWN, then every other one the account binds.
std::vector<const Host*> status_hosts(const fleet::Account& account, const HostTable& table);

// One row per host of status_hosts: the account's key for the host, and
// what the host answered when asked for its models with it. The keys are
// looked up at once, each probe sent as soon as its key is known, so
// `lookups` must be safe to call from several threads (shared_lookups). The
// base URLs must have passed check_base_urls.
std::vector<StatusRow> status_rows(const fleet::Account& account, const fleet::KeyLookups& lookups,
                                   const HostTable& table);

// Whether any row has a key: without one the account cannot use the service.
bool any_key(const std::vector<StatusRow>& rows);

// The hosts whose bound key did not resolve or whose probe failed, in row
// order: what `status --check` fails on.
std::vector<std::string> failing_hosts(const std::vector<StatusRow>& rows);

std::string status_text(const fleet::Account& account, const std::vector<StatusRow>& rows);

// `account` is the account object of the accounts report.
json::Value status_json(json::Value account, const std::vector<StatusRow>& rows);

}  // namespace modelservice
