/*
 * Reads the accounts JSON into an AccountsConfig, then makes a second pass over the same parsed
 * tree to list findings. parse_accounts parses the text into a Node tree and hands each top-level
 * member to a per-field reader built on json::typed; the first fault stops reading with one
 * message. findings_of then pairs tree nodes with accepted records by index, so it may run only on
 * a tree the readers accepted. load_accounts finds the path, reads the file and prefixes each
 * finding with that path.
 */
#include "fleet/accounts.hpp"

#include <algorithm>
#include <utility>

#include "core/config/home.hpp"
#include "core/json/json.hpp"
#include "core/json/typed.hpp"
#include "core/sys/env.hpp"
#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"
#include "https/url.hpp"

namespace fleet {

namespace {

using json::Node;
using json::typed::Status;

// This path is relative to the fleet home, or to $HOME/.claude when no home base is found.
constexpr const char* ACCOUNTS_FILE = "config/alicloud-accounts.json";

// Each item must be a string. The first item that is not a string ends the read with the typed
// reader's error, and the items read before it stay in out.
Status read_string_list(const Node& n, std::vector<std::string>& out) {
  return json::typed::sequence(n, [&](const Node& item) -> Status {
    TRY_ASSIGN(auto s, json::typed::string(item));
    out.push_back(std::move(s));
    return {};
  });
}

// A JSON null leaves out empty: a null default with no accounts yields no "not declared" finding.
Status read_optional(const Node& n, std::optional<std::string>& out) {
  TRY_ASSIGN(out, json::typed::optional_string(n));
  return {};
}

// seen turns true only after a value of the right type is read. The object reader calls this only
// for a member that is present, so a false seen afterwards means the member is absent.
Status read_required(const Node& n, std::string& out, bool& seen) {
  TRY_ASSIGN(out, json::typed::string(n));
  seen = true;
  return {};
}

// host is required, but the callbacks run only for members that appear. Its absence can therefore
// only be caught after the object pass.
Status read_binding(const Node& n, KeyBinding& binding) {
  bool has_host = false;
  TRY(json::typed::object(n, "struct KeyBinding",
                          {
                              {"host", [&](const Node& v) { return read_required(v, binding.host, has_host); }},
                              {"env", [&](const Node& v) { return read_optional(v, binding.env); }},
                              {"secrets", [&](const Node& v) { return read_string_list(v, binding.secrets); }},
                          }));
  if (!has_host) return unexpected(json::typed::missing_field("host", n));
  return {};
}

// Bindings are appended in file order, and note_account relies on that order to pair them with the
// "keys" items.
Status read_keys(const Node& n, std::vector<KeyBinding>& keys) {
  return json::typed::sequence(n, [&](const Node& item) -> Status {
    KeyBinding binding;
    TRY(read_binding(item, binding));
    keys.push_back(std::move(binding));
    return {};
  });
}

// C0 (tab and line feed included), DEL and C1: a name holding one cannot be
// typed, and could split a report's line.
bool holds_control(std::string_view name) {
  // Works byte by byte. The ASCII controls are single bytes below 0x20, plus 0x7F.
  for (std::size_t i = 0; i < name.size(); ++i) {
    const auto c = static_cast<unsigned char>(name[i]);
    if (c < 0x20 || c == 0x7F) return true;
    // The C1 controls U+0080 to U+009F are encoded in UTF-8 as 0xC2 followed by 0x80 to 0x9F. For
    // example, U+0085 is the two bytes C2 85.
    if (c == 0xC2 && i + 1 < name.size() && static_cast<unsigned char>(name[i + 1]) <= 0x9F) return true;
  }
  return false;
}

// number is the account's 1-based place in the list and is used to name it in errors.
Status read_account(const Node& n, std::size_t number, Account& account) {
  bool has_name = false;
  const Node* name_node = nullptr;
  TRY(json::typed::object(
      n, "struct Account",
      {
          {"name",
           [&](const Node& v) {
             // Kept so that errors can give the name's line and column. It is dereferenced below
             // only after has_name confirms the member was read.
             name_node = &v;
             return read_required(v, account.name, has_name);
           }},
          {"purpose", [&](const Node& v) { return read_optional(v, account.purpose); }},
          {"aliyun_profile", [&](const Node& v) { return read_optional(v, account.aliyun_profile); }},
          {"region", [&](const Node& v) { return read_optional(v, account.region); }},
          {"keys", [&](const Node& v) { return read_keys(v, account.keys); }},
      }));
  if (!has_name) return unexpected(json::typed::missing_field("name", n));
  // An account's name is passed on as the value of --account (every account
  // at once starts the tool again with it), where "-h" would ask for help.
  // Named by position: the value itself may be what cannot be shown.
  const std::string which = "account " + std::to_string(number) + ": ";
  if (account.name.starts_with("-")) {
    return unexpected(which + "`name` must not begin with \"-\"" + json::at(name_node->line, name_node->column));
  }
  if (holds_control(account.name)) {
    return unexpected(which + "`name` must not hold a control character" +
                      json::at(name_node->line, name_node->column));
  }
  return {};
}

// accounts.size() + 1 is the 1-based number of the item being read, because each accepted account
// is pushed before the next one is read. The first fault stops the whole list.
Status read_accounts(const Node& n, std::vector<Account>& accounts) {
  return json::typed::sequence(n, [&](const Node& item) -> Status {
    Account account;
    TRY(read_account(item, accounts.size() + 1, account));
    accounts.push_back(std::move(account));
    return {};
  });
}

// Lower-case letters and digits in runs joined by single hyphens: a name
// that maps one to one onto an environment variable's suffix and reads the
// same in every shell's completion.
bool is_host_name(std::string_view name) {
  // For example, "cn-beijing" and "us-east-1" pass, while "-a", "a-", "a--b" and "Intl" fail.
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  char previous = 0;
  for (char c : name) {
    const bool word = (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
    if (!word && c != '-') return false;
    if (c == '-' && previous == '-') return false;
    previous = c;
  }
  return true;
}

bool is_built_in(std::string_view name, HostNames built_in) {
  for (std::string_view known : built_in) {
    if (known == name) return true;
  }
  return false;
}

// Faults name the host by its place in the list and the member by name; the
// values stay out of the message, and the text is ASCII, as everywhere in
// this file's reading.
Status read_declared_host(const Node& n, std::size_t number, const std::vector<DeclaredHost>& earlier,
                          HostNames built_in, DeclaredHost& host) {
  // The checks run in a fixed order: shape, then built-in clash, then repeat, then URL. earlier
  // holds only hosts already accepted, so a repeat names the first holder's 1-based place.
  bool has_name = false, has_url = false;
  const Node* name_node = nullptr;
  const Node* url_node = nullptr;
  TRY(json::typed::object(n, "struct DeclaredHost",
                          {
                              {"name",
                               [&](const Node& v) {
                                 name_node = &v;
                                 return read_required(v, host.name, has_name);
                               }},
                              {"base_url",
                               [&](const Node& v) {
                                 url_node = &v;
                                 return read_required(v, host.base_url, has_url);
                               }},
                              {"note", [&](const Node& v) { return read_optional(v, host.note); }},
                          }));
  if (!has_name) return unexpected(json::typed::missing_field("name", n));
  if (!has_url) return unexpected(json::typed::missing_field("base_url", n));
  const std::string which = "declared host " + std::to_string(number) + ": ";
  const std::string at_name = json::at(name_node->line, name_node->column);
  if (!is_host_name(host.name)) {
    return unexpected(which + "`name` must be lower-case letters, digits and single hyphens" + at_name);
  }
  if (is_built_in(host.name, built_in)) return unexpected(which + "`name` is the name of a built-in host" + at_name);
  for (std::size_t i = 0; i < earlier.size(); ++i) {
    if (earlier[i].name == host.name) {
      return unexpected(which + "`name` repeats the name of declared host " + std::to_string(i + 1) + at_name);
    }
  }
  // The URL is checked as written, before its trailing "/"s are dropped, so a base ending in
  // "/v1//" is stored ending in "/v1".
  if (!https::parse_https_base(host.base_url)) {
    return unexpected(which +
                      "`base_url` must be an https:// URL: https://host[:port][/path], without user info, "
                      "query or fragment" +
                      json::at(url_node->line, url_node->column));
  }
  while (!host.base_url.empty() && host.base_url.back() == '/') host.base_url.pop_back();
  return {};
}

// Passing hosts as earlier checks each new host against every host accepted before it.
Status read_declared_hosts(const Node& n, HostNames built_in, std::vector<DeclaredHost>& hosts) {
  return json::typed::sequence(n, [&](const Node& item) -> Status {
    DeclaredHost host;
    TRY(read_declared_host(item, hosts.size() + 1, hosts, built_in, host));
    hosts.push_back(std::move(host));
    return {};
  });
}

// The members each object is read for; anything else is a finding.
constexpr std::string_view TOP_FIELDS[] = {"accounts", "default", "hosts"};
// Each list must name exactly the keys its reader above handles. A key that is read but not listed
// here would be reported as unknown, and a key listed but not read would go silently unused.
constexpr std::string_view HOST_FIELDS[] = {"name", "base_url", "note"};
constexpr std::string_view ACCOUNT_FIELDS[] = {"name", "purpose", "aliyun_profile", "region", "keys"};
constexpr std::string_view BINDING_FIELDS[] = {"host", "env", "secrets"};

// line and column serve only to order the findings, since the text already carries the position.
struct Finding {
  std::size_t line = 0, column = 0;
  std::string text;
};
using Findings = std::vector<Finding>;

bool listed(std::span<const std::string_view> names, std::string_view name) {
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

// The first member of that name; the reading has already refused a repeat.
const Node* member(const Node& object, std::string_view name) {
  for (const auto& [key, value] : object.members) {
    if (key == name) return &value;
  }
  return nullptr;
}

// Names are shown in quoted form, so a control character or a line break in
// one cannot split the line or drive the terminal.
void note_unknown(const Node& object, std::span<const std::string_view> fields, const std::string& where,
                  Findings& out) {
  // key_positions runs parallel to members, so index m gives the key's own position rather than
  // its value's.
  for (std::size_t m = 0; m < object.members.size(); ++m) {
    const std::string& name = object.members[m].first;
    if (listed(fields, name)) continue;
    auto [line, column] = object.key_positions[m];
    out.push_back(
        {line, column, "unknown field " + text::quoted(name) + where + json::at(line, column) + " is ignored"});
  }
}

// For example, {"intl", "cn-beijing"} becomes "intl, cn-beijing".
std::string joined(std::span<const std::string_view> names) {
  std::string out;
  for (std::string_view name : names) {
    if (!out.empty()) out += ", ";
    out += name;
  }
  return out;
}

// Runs over an account the reading accepted, so every node has the shape
// its record needs and the bindings pair up with the "keys" items.
void note_account(const Node& n, const Account& account, std::span<const std::string_view> hosts, Findings& out) {
  const std::string name = text::quoted(account.name);
  note_unknown(n, ACCOUNT_FIELDS, " in account " + name, out);
  // No "keys" member means there are no bindings to check. This account's unknown members were
  // already noted above.
  const Node* keys = member(n, "keys");
  if (!keys) return;
  // Both bounds are kept, so a tree item without a matching record is skipped instead of being
  // indexed.
  for (std::size_t k = 0; k < keys->items.size() && k < account.keys.size(); ++k) {
    const Node& item = keys->items[k];
    const std::string& host = account.keys[k].host;
    note_unknown(item, BINDING_FIELDS, " in the key binding of account " + name + " for host " + text::quoted(host),
                 out);
    // The secrets command would take such a name for one of its options.
    if (const Node* secrets = member(item, "secrets")) {
      for (std::size_t s = 0; s < secrets->items.size(); ++s) {
        const Node& entry = secrets->items[s];
        // The record's secret at the same index is what gets tested; the node is used only for its
        // position.
        if (s >= account.keys[k].secrets.size() || !account.keys[k].secrets[s].starts_with("-")) continue;
        out.push_back({entry.line, entry.column,
                       "account " + name + ", key binding " + std::to_string(k + 1) + ": secrets name " +
                           std::to_string(s + 1) + json::at(entry.line, entry.column) +
                           " begins with \"-\" and is not looked up"});
      }
    }
    // An empty host list means bindings are unchecked, and a listed host needs no finding.
    if (hosts.empty() || listed(hosts, host)) continue;
    // This is non-null, because read_binding refused any binding without "host".
    const Node* value = member(item, "host");
    out.push_back({value->line, value->column,
                   "account " + name + " binds a key to unknown host " + text::quoted(host) +
                       json::at(value->line, value->column) + " \xE2\x80\x94 expected one of: " + joined(hosts)});
  }
}

std::vector<std::string> findings_of(const Node& tree, const AccountsConfig& config, HostNames built_in) {
  Findings found;
  note_unknown(tree, TOP_FIELDS, "", found);
  if (const Node* declared = member(tree, "hosts")) {
    // Declared hosts get only the unknown-member check, since their names and URLs were vetted
    // while reading.
    for (std::size_t h = 0; h < declared->items.size() && h < config.hosts.size(); ++h) {
      note_unknown(declared->items[h], HOST_FIELDS, " in declared host " + std::to_string(h + 1), found);
    }
  }
  // A binding may name a built-in host or one the file declares.
  std::vector<std::string_view> hosts(built_in.begin(), built_in.end());
  // With no built-in list, hosts stays empty and note_account checks no host. Declared names are
  // added only when checking is on, because declared names alone would otherwise switch checking
  // on.
  if (!built_in.empty()) {
    for (const auto& host : config.hosts) hosts.push_back(host.name);
  }
  if (const Node* accounts = member(tree, "accounts")) {
    for (std::size_t a = 0; a < accounts->items.size() && a < config.accounts.size(); ++a) {
      note_account(accounts->items[a], config.accounts[a], hosts, found);
    }
  }
  // A default read from null stays empty and is never a finding.
  if (config.default_account) {
    bool declared = false;
    for (const auto& account : config.accounts) declared = declared || account.name == *config.default_account;
    if (!declared) {
      // This is non-null, because default_account can only be set by reading the "default" member.
      const Node* value = member(tree, "default");
      found.push_back({value->line, value->column,
                       "default account " + text::quoted(*config.default_account) +
                           json::at(value->line, value->column) + " is not declared"});
    }
  }
  std::stable_sort(found.begin(), found.end(), [](const Finding& a, const Finding& b) {
    return std::pair(a.line, a.column) < std::pair(b.line, b.column);
  });
  std::vector<std::string> lines;
  for (auto& f : found) lines.push_back(std::move(f.text));
  return lines;
}

}  // namespace

// Tries the fleet home first; $HOME/.claude is used only when no live home base is found.
Result<std::string> config_path() {
  if (auto base = config::home::home_base_live()) return util::fs::join(*base, ACCOUNTS_FILE);
  if (auto home = sys::env_raw("HOME")) return util::fs::join(util::fs::join(*home, ".claude"), ACCOUNTS_FILE);
  return error_fail("no $VELMO_HOME and no $HOME — set one");
}

Expected<AccountsFile, std::string> parse_accounts(std::string_view text, HostNames built_in, Bindings bindings) {
  // A syntax error fails here, before any typed reading.
  TRY_ASSIGN(const Node tree, json::parse_tree(text));
  AccountsFile file;
  AccountsConfig& config = file.config;
  // Each reader fills config directly. The first fault returns its message, and the partly filled
  // file is dropped.
  TRY(json::typed::object(tree, "struct AccountsConfig",
                          {
                              {"accounts", [&](const Node& v) { return read_accounts(v, config.accounts); }},
                              {"default", [&](const Node& v) { return read_optional(v, config.default_account); }},
                              {"hosts", [&](const Node& v) { return read_declared_hosts(v, built_in, config.hosts); }},
                          }));
  // Unchecked passes an empty list, which switches off host checks in findings_of. Unknown members
  // and an undeclared default are still reported.
  file.findings = findings_of(tree, config, bindings == Bindings::Checked ? built_in : HostNames{});
  return file;
}

Result<AccountsFile> load_accounts(HostNames built_in, Bindings bindings) {
  TRY_ASSIGN(const std::string path, config_path());
  // Only a file that is not there means "no accounts": one that exists but
  // cannot be read must not look empty, or `accounts` would suggest writing
  // a new file over it.
  auto text = util::fs::read_text_file_if_exists(path, util::fs::ACCOUNTS_CAP);
  // An existing file that cannot be read is an error naming the path, with the path shown lossily
  // as UTF-8.
  if (!text) return error_fail("reading " + util::utf8::lossy(path) + ": " + text.error());
  // Only an absent file yields an empty configuration with no findings.
  if (!*text) return AccountsFile{};
  auto file = parse_accounts(**text, built_in, bindings);
  if (!file) return error_fail(util::utf8::lossy(path) + " does not parse (" + file.error() + ")");
  const std::string shown = util::utf8::lossy(path);
  // Each finding is prefixed with the shown path, so every line names its file.
  for (auto& finding : file->findings) finding = shown + ": " + finding;
  return std::move(file).value();
}

Result<AccountsConfig> load_config(HostNames built_in) {
  // Bindings are unchecked here, and the findings are dropped along with the rest of the file.
  TRY_ASSIGN(auto file, load_accounts(built_in, Bindings::Unchecked));
  return std::move(file.config);
}

}  // namespace fleet
