#include "modelservice/status_report.hpp"

#include "modelservice/probe.hpp"
#include "text/text.hpp"
#include "core/util/utf8.hpp"

namespace modelservice {

std::vector<StatusRow> status_rows(const fleet::Account& account, const fleet::KeyLookups& lookups) {
  std::vector<StatusRow> rows;
  std::vector<https::Request> probes;
  std::vector<std::size_t> probed_rows;  // the row of each probe
  std::vector<std::string> probe_keys;   // the key each probe carries
  for (const auto& host : HOSTS) {
    StatusRow row;
    row.host = &host;
    if (auto key = key_for_host(account, host, lookups)) {
      row.key_present = true;
      row.key_source = key->source;
      row.key_length = util::utf8::length(key->key);
      probes.push_back(model_list_request(base_url(host), key->key));
      probed_rows.push_back(rows.size());
      probe_keys.push_back(key->key);
    }
    rows.push_back(std::move(row));
  }
  // The probes are in flight together: a user waits for the slowest host,
  // not for the sum of them.
  auto outcomes = https::send_all(probes);
  for (std::size_t i = 0; i < outcomes.size(); ++i) {
    auto ids = read_model_list(https::without_secrets(std::move(outcomes[i]), {probe_keys[i]}));
    StatusRow& row = rows[probed_rows[i]];
    if (ids) {
      row.probe = ids->size();
    } else {
      row.probe = std::move(ids).error();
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

std::string status_text(const fleet::Account& account, const std::vector<StatusRow>& rows) {
  // Names, purposes and labels come from the accounts file and error texts
  // from a server: none of them may drive the terminal.
  using text::terminal_safe;
  std::string out = "account " + terminal_safe(account.name) + "\n";
  if (account.purpose) out += "        " + terminal_safe(*account.purpose) + "\n";
  for (const auto& row : rows) {
    out += "host    " + text::pad_right(row.host->name, 28) + " ";
    if (row.key_present) {
      out += "key present (from " + terminal_safe(row.key_source.value_or("")) + ", " + std::to_string(row.key_length) + " chars)";
      if (const auto* count = std::get_if<std::size_t>(&row.probe)) {
        out += " — reachable, " + std::to_string(*count) + " models";
      } else if (const auto* error = std::get_if<std::string>(&row.probe)) {
        out += " — UNREACHABLE: " + terminal_safe(*error);
      }
    } else {
      out += "no key bound";
    }
    out += "\n        " + std::string(row.host->note) + "\n";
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
