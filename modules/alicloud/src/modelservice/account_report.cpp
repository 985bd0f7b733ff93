#include "modelservice/account_report.hpp"

#include "core/text/text.hpp"
#include "core/util/utf8.hpp"

namespace modelservice {

namespace {

const openapi::AliyunProfile* profile_of(const fleet::Account& account, const CliConfig& cli) {
  if (!account.aliyun_profile || !cli) return nullptr;
  for (const auto& p : cli->profiles) {
    if (p.name && *p.name == *account.aliyun_profile) return &p;
  }
  return nullptr;
}

bool access_key_present(const openapi::AliyunProfile& p) {
  auto filled = [](const std::optional<std::string>& v) { return v && !util::utf8::trim(*v).empty(); };
  return filled(p.access_key_id) && filled(p.access_key_secret);
}

// Two absent names count as equal: a nameless profile is current when the
// configuration names no current profile.
bool is_current(const openapi::AliyunProfile& p, const openapi::AliyunCliConfig& cli) { return p.name == cli.current; }

std::vector<const openapi::AliyunProfile*> unmapped(const fleet::AccountsConfig& config, const CliConfig& cli) {
  std::vector<const openapi::AliyunProfile*> out;
  if (!cli) return out;
  for (const auto& p : cli->profiles) {
    bool mapped = false;
    if (p.name) {
      for (const auto& a : config.accounts) mapped = mapped || (a.aliyun_profile && *a.aliyun_profile == *p.name);
    }
    if (!mapped) out.push_back(&p);
  }
  return out;
}

json::Value optional_text(const std::optional<std::string>& v) { return v ? json::Value(*v) : json::Value(nullptr); }

std::string or_question(const std::optional<std::string>& v) { return v ? *v : "?"; }

// Where a missing key could be put: "$VAR or secrets `a` or secrets `b`".
std::string places(const fleet::KeyBinding& b) {
  std::string out;
  auto add = [&](const std::string& part) {
    if (!out.empty()) out += " or ";
    out += part;
  };
  if (b.env) add("$" + *b.env);
  for (const auto& s : b.secrets) add("secrets `" + s + "`");
  return out;
}

}  // namespace

json::Value account_json(const fleet::Account& account, const CliConfig& cli, const fleet::KeyLookups& lookups) {
  json::Value out = json::Value::object();
  out["name"] = account.name;
  out["purpose"] = optional_text(account.purpose);
  out["region"] = optional_text(account.region);
  if (const auto* p = profile_of(account, cli)) {
    json::Value profile = json::Value::object();
    profile["name"] = *account.aliyun_profile;
    profile["mode"] = optional_text(p->mode);
    profile["region"] = optional_text(p->region_id);
    profile["access_key"] = access_key_present(*p);
    profile["current"] = is_current(*p, *cli);
    out["aliyun_profile"] = std::move(profile);
  } else {
    out["aliyun_profile"] = nullptr;
  }
  json::Value keys = json::Value::array();
  for (const auto& binding : account.keys) {
    auto resolved = fleet::resolve_key(binding, lookups);
    json::Value key = json::Value::object();
    key["host"] = binding.host;
    key["present"] = resolved.has_value();
    key["source"] = resolved ? json::Value(resolved->source) : json::Value(nullptr);
    key["length"] = resolved ? util::utf8::length(resolved->key) : 0;
    keys.push_back(std::move(key));
  }
  out["keys"] = std::move(keys);
  return out;
}

std::string accounts_text(const fleet::AccountsConfig& config, const CliConfig& cli, const std::string& path,
                          const fleet::KeyLookups& lookups, std::string_view no_accounts) {
  // Every field comes from a file or the environment: none may drive the
  // terminal.
  using text::terminal_safe;
  std::string out = "config  " + terminal_safe(path) + "\n";
  // The file's own hosts, only when it declares any, so that a file without
  // them prints as it always did.
  for (const auto& host : config.hosts) {
    out += "host    " + text::pad_right(text::terminal_safe(host.name), 28) + " " + text::terminal_safe(host.base_url);
    if (host.note) out += " \xE2\x80\x94 " + text::terminal_safe(*host.note);
    out += "\n";
  }
  if (config.accounts.empty()) {
    out += no_accounts;
  }
  for (const auto& account : config.accounts) {
    bool is_default = config.default_account && *config.default_account == account.name;
    out += std::string(is_default ? "*" : " ") + " account " + terminal_safe(account.name) + "\n";
    if (account.purpose) out += "        purpose " + terminal_safe(*account.purpose) + "\n";
    if (account.aliyun_profile) {
      if (const auto* p = profile_of(account, cli)) {
        out += "        profile " + terminal_safe(*account.aliyun_profile) + " (mode " +
               terminal_safe(or_question(p->mode)) + ", region " + terminal_safe(or_question(p->region_id)) +
               ", access key " + (access_key_present(*p) ? "present" : "MISSING") + ")\n";
      } else {
        out += "        profile " + terminal_safe(*account.aliyun_profile) + " NOT FOUND in ~/.aliyun/config.json\n";
      }
    }
    if (account.region) out += "        region  " + terminal_safe(*account.region) + "\n";
    if (account.keys.empty()) out += "        keys    (none bound)\n";
    for (const auto& binding : account.keys) {
      out += "        key     " + text::pad_right(terminal_safe(binding.host), 28) + " ";
      if (auto resolved = fleet::resolve_key(binding, lookups)) {
        out += "present (from " + terminal_safe(resolved->source) + ", " +
               std::to_string(util::utf8::length(resolved->key)) + " chars)\n";
      } else {
        out += "MISSING — set " + terminal_safe(places(binding)) + "\n";
      }
    }
  }
  auto rest = unmapped(config, cli);
  if (!rest.empty()) {
    out += "aliyun CLI profiles not yet mapped:\n";
    for (const auto* p : rest) {
      out += "        " + text::pad_right(terminal_safe(or_question(p->name)), 16) + " mode " +
             text::pad_right(terminal_safe(or_question(p->mode)), 4) + " region " +
             text::pad_right(terminal_safe(or_question(p->region_id)), 16) + " access key " +
             (access_key_present(*p) ? "present" : "MISSING") + (is_current(*p, *cli) ? " (current)" : "") + "\n";
    }
  }
  return out;
}

json::Value accounts_json(const fleet::AccountsConfig& config, const CliConfig& cli, const std::string& path,
                          const fleet::KeyLookups& lookups) {
  json::Value out = json::Value::object();
  out["config"] = path;
  out["default"] = optional_text(config.default_account);
  json::Value accounts = json::Value::array();
  for (const auto& account : config.accounts) accounts.push_back(account_json(account, cli, lookups));
  out["accounts"] = std::move(accounts);
  json::Value profiles = json::Value::array();
  for (const auto* p : unmapped(config, cli)) {
    json::Value entry = json::Value::object();
    entry["profile"] = optional_text(p->name);
    entry["mode"] = optional_text(p->mode);
    entry["region"] = optional_text(p->region_id);
    entry["access_key"] = access_key_present(*p);
    entry["current"] = is_current(*p, *cli);
    profiles.push_back(std::move(entry));
  }
  out["aliyun_profiles_unmapped"] = std::move(profiles);
  if (!config.hosts.empty()) {
    json::Value declared = json::Value::array();
    for (const auto& host : config.hosts) {
      json::Value entry = json::Value::object();
      entry["name"] = host.name;
      entry["base_url"] = host.base_url;
      entry["note"] = optional_text(host.note);
      declared.push_back(std::move(entry));
    }
    out["declared_hosts"] = std::move(declared);
  }
  return out;
}

}  // namespace modelservice
