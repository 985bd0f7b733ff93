#include "fc/releases.hpp"

#include <cstdlib>

#include "core/text/text.hpp"
#include "fc/api.hpp"

namespace fc {

namespace {

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

// A member shown in a listing: text as it is (terminal-safe), a number in
// its JSON form, anything else as "-".
std::string shown(const json::Value& object, const char* name) {
  if (!object.is_object()) return "-";
  auto it = object.find(name);
  if (it == object.end() || it->is_null()) return "-";
  if (it->is_string()) {
    const auto& value = it->get_ref<const std::string&>();
    return value.empty() ? "-" : text::terminal_safe(text::bounded(value));
  }
  if (it->is_number()) return json::compact(*it);
  return "-";
}

// Each item of the listing's array; anything else lists nothing.
template <class Line>
std::string listing(const json::Value& items, const char* none, Line line) {
  std::string out;
  if (items.is_array()) {
    for (const auto& item : items) out += line(item) + "\n";
  }
  return out.empty() ? std::string(none) + "\n" : out;
}

// A decimal from 0 to 1: "0", "1", "0.25", "1.0", ".5".
bool is_share(std::string_view text) {
  std::size_t dot = text.find('.');
  std::string_view whole = text.substr(0, dot);
  std::string_view fraction = dot == std::string_view::npos ? std::string_view() : text.substr(dot + 1);
  if (whole.empty() && fraction.empty()) return false;
  if (dot != std::string_view::npos && fraction.empty()) return false;
  for (char c : whole) {
    if (!is_digit(c)) return false;
  }
  for (char c : fraction) {
    if (!is_digit(c)) return false;
  }
  if (whole.size() > 1) return false;
  if (whole == "1") return fraction.find_first_not_of('0') == std::string_view::npos;
  return whole.empty() || whole == "0";
}

json::Value weight_member(const std::optional<Weight>& weight) {
  json::Value out = json::Value::object();
  if (weight) out[weight->version] = weight->share;
  return out;
}

}  // namespace

bool is_version_id(std::string_view id) {
  if (id.empty() || id.size() > MAX_VERSION_ID) return false;
  for (char c : id) {
    if (!is_digit(c)) return false;
  }
  return true;
}

std::string bad_version_id(std::string_view id) {
  return "version " + text::quoted(id) + " is not valid: a version is the number `fc publish` printed";
}

bool is_alias_name(std::string_view name) {
  if (name.empty() || name.size() > MAX_ALIAS_NAME || name == LATEST) return false;
  if (!is_letter(name.front()) && name.front() != '_') return false;
  for (char c : name) {
    if (!is_letter(c) && !is_digit(c) && c != '_' && c != '-') return false;
  }
  return true;
}

std::string bad_alias_name(std::string_view name) {
  return "alias name " + text::quoted(name) + " is not valid: use 1 to " + std::to_string(MAX_ALIAS_NAME) +
         " letters, digits, \"_\" and \"-\", not beginning with a digit or \"-\", and not LATEST";
}

bool is_qualifier(std::string_view qualifier) {
  return qualifier == LATEST || is_version_id(qualifier) || is_alias_name(qualifier);
}

std::string bad_qualifier(std::string_view qualifier) {
  return "qualifier " + text::quoted(qualifier) + " is not valid: give LATEST, a version number or an alias name";
}

Result<Weight> parse_weight(std::string_view text, std::string_view version) {
  const std::size_t equals = text.find('=');
  const std::string_view other = text.substr(0, equals);
  const std::string_view share = equals == std::string_view::npos ? std::string_view() : text.substr(equals + 1);
  if (equals == std::string_view::npos || !is_version_id(other) || !is_share(share)) {
    return usage_fail("--weight wants VERSION2=W, a version number and a decimal from 0 to 1, got " +
                      text::quoted(text));
  }
  if (other == version) {
    return usage_fail("--weight names version " + std::string(other) +
                      ", the alias's own version: the canary must be another version");
  }
  return Weight{std::string(other), std::strtod(std::string(share).c_str(), nullptr)};
}

std::string publish_body(const std::optional<std::string>& description) {
  json::Value body = json::Value::object();
  if (description) body["description"] = *description;
  return json::compact(body);
}

std::string create_alias_body(std::string_view alias, std::string_view version, const std::optional<Weight>& weight) {
  json::Value body = json::Value::object();
  body["aliasName"] = std::string(alias);
  body["versionId"] = std::string(version);
  if (weight) body["additionalVersionWeight"] = weight_member(weight);
  return json::compact(body);
}

std::string update_alias_body(std::string_view version, const std::optional<Weight>& weight) {
  json::Value body = json::Value::object();
  body["versionId"] = std::string(version);
  body["additionalVersionWeight"] = weight_member(weight);
  return json::compact(body);
}

Result<std::string> published_version(const json::Value& answer) {
  const json::Value* id = answer.is_object() ? json::pointer(answer, "/versionId") : nullptr;
  if (id && id->is_string() && is_version_id(id->get_ref<const std::string&>())) return id->get<std::string>();
  if (id && id->is_number_unsigned()) return std::to_string(id->get<std::uint64_t>());
  return error_fail("PublishFunctionVersion answered no version id: " +
                    text::terminal_safe(text::bounded(json::compact(answer))));
}

std::string alias_target(const json::Value& alias) {
  std::string out = shown(alias, "versionId");
  const json::Value* weights = alias.is_object() ? json::pointer(alias, "/additionalVersionWeight") : nullptr;
  if (weights && weights->is_object()) {
    for (const auto& [version, share] : weights->items()) {
      out += " (+" + text::terminal_safe(text::bounded(version)) + " at " +
             (share.is_number() ? json::compact(share) : std::string("?")) + ")";
    }
  }
  return out;
}

std::string version_listing(const json::Value& versions) {
  return listing(versions, "(no versions)", [](const json::Value& v) {
    return text::pad_right(shown(v, "versionId"), 8) + " created " + text::pad_right(shown(v, "createdTime"), 24) +
           " " + shown(v, "description");
  });
}

std::string alias_listing(const json::Value& aliases) {
  return listing(aliases, "(no aliases)", [](const json::Value& a) {
    return text::pad_right(shown(a, "aliasName"), 16) + " \xE2\x86\x92 " + text::pad_right(alias_target(a), 20) + " " +
           shown(a, "description");
  });
}

Result<json::Value> all_items(std::string_view action, const char* member, const PageFetch& fetch,
                              std::size_t max_pages) {
  json::Value items = json::Value::array();
  auto take = [&items, member](json::Value& answer) -> Result<> {
    if (!answer.is_object()) return {};
    auto it = answer.find(member);
    if (it == answer.end() || !it->is_array()) return {};
    for (auto& item : *it) items.push_back(std::move(item));
    return {};
  };
  TRY(each_page(action, fetch, take, max_pages));
  return items;
}

std::string release_report(const ReleaseReading& releases) {
  auto row = [](const char* label, const std::string& value) { return text::pad_right(label, 15) + value + "\n"; };
  auto missing = [](const std::string& why) { return "(" + text::terminal_safe(why) + ")"; };
  std::string versions;
  std::string aliases;
  if (releases.versions) {
    for (const auto& version : *releases.versions)
      versions += (versions.empty() ? "" : ", ") + shown(version, "versionId");
    if (versions.empty()) versions = "(none)";
  } else {
    versions = missing(releases.versions_missing);
  }
  if (releases.aliases) {
    for (const auto& alias : *releases.aliases) {
      aliases += (aliases.empty() ? "" : ", ") + shown(alias, "aliasName") + " \xE2\x86\x92 " + alias_target(alias);
    }
    if (aliases.empty()) aliases = "(none)";
  } else {
    aliases = missing(releases.aliases_missing);
  }
  std::string qualifier = releases.qualifier ? text::terminal_safe(text::bounded(*releases.qualifier))
                                             : missing(releases.qualifier_missing);
  if (qualifier.empty()) qualifier = "(none)";
  return row("url qualifier", qualifier) + row("versions", versions) + row("aliases", aliases);
}

void add_release_members(json::Value& report, const ReleaseReading& releases) {
  report["urlQualifier"] = releases.qualifier ? json::Value(*releases.qualifier) : json::Value(nullptr);
  report["versions"] = releases.versions ? *releases.versions : json::Value(nullptr);
  report["aliases"] = releases.aliases ? *releases.aliases : json::Value(nullptr);
}

}  // namespace fc
