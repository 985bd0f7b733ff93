#include "openapi/profiles.hpp"

#include <algorithm>
#include <cstdint>

#include "core/json/typed.hpp"
#include "core/sys/env.hpp"
#include "core/text/text.hpp"
#include "core/util/fs.hpp"
#include "core/util/utf8.hpp"

namespace openapi {

namespace {

using json::Node;
namespace typed = json::typed;

// A member read as an optional string into `out`.
typed::Field text_field(std::string_view name, std::optional<std::string>& out) {
  return {name, [&out](const Node& value) -> typed::Status {
            TRY_ASSIGN(out, typed::optional_string(value));
            return {};
          }};
}

typed::Status read_profile(const Node& n, AliyunProfile& profile) {
  return typed::object(
      n, "struct AliyunProfile",
      {text_field("name", profile.name), text_field("mode", profile.mode), text_field("region_id", profile.region_id),
       text_field("access_key_id", profile.access_key_id), text_field("access_key_secret", profile.access_key_secret)});
}

typed::Status read_config(const Node& n, AliyunCliConfig& config) {
  return typed::object(n, "struct AliyunCliConfig",
                       {text_field("current", config.current), {"profiles", [&](const Node& value) {
                                                                  return typed::sequence(
                                                                      value, [&](const Node& element) -> typed::Status {
                                                                        AliyunProfile profile;
                                                                        TRY(read_profile(element, profile));
                                                                        config.profiles.push_back(std::move(profile));
                                                                        return {};
                                                                      });
                                                                }}});
}

const json::Value* string_member(const json::Value& object, const char* name) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(name);
  if (it == object.end() || !it->is_string()) return nullptr;
  return &*it;
}

std::string trimmed_member(const json::Value& profile, const char* name) {
  const json::Value* v = string_member(profile, name);
  if (!v) return {};
  return std::string(util::utf8::trim(v->get_ref<const std::string&>()));
}

bool all_digits(std::string_view text) {
  if (text.empty() || text.size() > 18) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  return true;
}

// A JSON number, or decimal text; anything else (fractions and negative
// numbers included) reads as nothing.
std::optional<std::int64_t> number_member(const json::Value& profile, const char* name) {
  auto it = profile.find(name);
  if (it == profile.end()) return std::nullopt;
  if (it->is_number_unsigned()) {
    const auto value = it->get<std::uint64_t>();
    if (value > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
    return static_cast<std::int64_t>(value);
  }
  if (it->is_number_integer()) {
    const auto value = it->get<std::int64_t>();
    if (value < 0) return std::nullopt;
    return value;
  }
  if (it->is_string()) {
    const std::string_view text = util::utf8::trim(it->get_ref<const std::string&>());
    if (all_digits(text)) return std::stoll(std::string(text));
  }
  return std::nullopt;
}

ProfileFields fields_of(const json::Value& p) {
  ProfileFields f;
  f.name = string_member(p, "name")->get<std::string>();
  f.mode = trimmed_member(p, "mode");
  // Used as written, as it always was: a region with blanks is reported, not mended.
  if (const json::Value* region = string_member(p, "region_id")) f.region_id = region->get<std::string>();
  f.access_key_id = trimmed_member(p, "access_key_id");
  f.access_key_secret = trimmed_member(p, "access_key_secret");
  f.sts_token = trimmed_member(p, "sts_token");
  f.sts_expiration = number_member(p, "sts_expiration");
  if (!f.sts_expiration) f.sts_expiration = parse_utc_time(trimmed_member(p, "sts_expiration"));
  f.sts_region = trimmed_member(p, "sts_region");
  f.sts_endpoint = trimmed_member(p, "sts_endpoint");
  f.ram_role_name = trimmed_member(p, "ram_role_name");
  f.ram_role_arn = trimmed_member(p, "ram_role_arn");
  f.ram_session_name = trimmed_member(p, "ram_session_name");
  f.expired_seconds = number_member(p, "expired_seconds");
  f.source_profile = trimmed_member(p, "source_profile");
  f.external_id = trimmed_member(p, "external_id");
  f.policy = trimmed_member(p, "policy");
  f.oidc_provider_arn = trimmed_member(p, "oidc_provider_arn");
  f.oidc_token_file = trimmed_member(p, "oidc_token_file");
  f.process_command = trimmed_member(p, "process_command");
  f.credentials_uri = trimmed_member(p, "credentials_uri");
  return f;
}

// The parsed file and its "profiles" array, which every reading needs.
struct ProfileFile {
  json::Value root;
  const json::Value* profiles = nullptr;
};

Expected<ProfileFile, std::string> profile_file(const std::string& shown, std::string_view text) {
  auto root = json::parse(text);
  if (!root) return unexpected("parsing " + shown + ": " + root.error());
  ProfileFile file{std::move(*root)};
  if (file.root.is_object()) {
    auto it = file.root.find("profiles");
    if (it != file.root.end() && it->is_array()) file.profiles = &*it;
  }
  if (!file.profiles) return unexpected(shown + " has no profiles");
  return file;
}

}  // namespace

const ProfileFields* ProfileSet::find(std::string_view name) const {
  for (const auto& p : profiles) {
    if (p.name == name) return &p;
  }
  return nullptr;
}

std::vector<std::string> ProfileSet::names() const {
  std::vector<std::string> out;
  for (const auto& p : profiles) {
    if (std::find(out.begin(), out.end(), p.name) == out.end()) out.push_back(p.name);
  }
  return out;
}

Expected<ProfileSet, std::string> profile_set_in(const std::string& path, std::string_view text) {
  const std::string shown = util::utf8::lossy(path);
  auto file = profile_file(shown, text);
  if (!file) return unexpected(std::move(file).error());
  const json::Value* root = &file->root;
  const json::Value* profiles = file->profiles;
  ProfileSet set;
  if (const json::Value* current = string_member(*root, "current")) set.current = current->get<std::string>();
  for (const auto& element : *profiles) {
    if (string_member(element, "name")) set.profiles.push_back(fields_of(element));
  }
  return set;
}

std::optional<std::int64_t> parse_utc_time(std::string_view t) {
  // YYYY-MM-DDThh:mm:ss, then an optional fraction, then Z.
  if (t.size() < 20) return std::nullopt;
  auto digits = [&](std::size_t at, std::size_t n) -> std::optional<int> {
    int value = 0;
    for (std::size_t i = at; i < at + n; ++i) {
      if (t[i] < '0' || t[i] > '9') return std::nullopt;
      value = value * 10 + (t[i] - '0');
    }
    return value;
  };
  if (t[4] != '-' || t[7] != '-' || t[10] != 'T' || t[13] != ':' || t[16] != ':') return std::nullopt;
  auto year = digits(0, 4), month = digits(5, 2), day = digits(8, 2);
  auto hour = digits(11, 2), minute = digits(14, 2), second = digits(17, 2);
  if (!year || !month || !day || !hour || !minute || !second) return std::nullopt;
  std::string_view rest = t.substr(19);
  if (rest.starts_with('.')) {
    std::size_t n = 1;
    while (n < rest.size() && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n == 1) return std::nullopt;
    rest.remove_prefix(n);
  }
  if (rest != "Z") return std::nullopt;
  if (*month < 1 || *month > 12 || *day < 1 || *day > 31 || *hour > 23 || *minute > 59 || *second > 60) {
    return std::nullopt;
  }
  // Days since 1970 by the era method, years starting on 1 March.
  const std::int64_t y = *year - (*month <= 2 ? 1 : 0);
  const std::int64_t era = y / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t mp = (*month + 9) % 12;
  const std::int64_t doy = (153 * mp + 2) / 5 + *day - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  const std::int64_t days = era * 146097 + doe - 719468;
  return days * 86400 + *hour * 3600 + *minute * 60 + *second;
}

std::optional<std::string> aliyun_config_path() {
  auto home = sys::env_raw("HOME");
  if (!home) return std::nullopt;
  return util::fs::join(*home, ".aliyun/config.json");
}

std::optional<AliyunCliConfig> parse_aliyun_cli_config(std::string_view text) {
  auto tree = json::parse_tree(text);
  if (!tree) return std::nullopt;
  AliyunCliConfig config;
  if (!read_config(*tree, config)) return std::nullopt;
  return config;
}

std::optional<AliyunCliConfig> aliyun_cli_config() {
  auto path = aliyun_config_path();
  if (!path) return std::nullopt;
  auto text = util::fs::read_text_file(*path, util::fs::ALIYUN_CONFIG_CAP);
  if (!text) return std::nullopt;
  return parse_aliyun_cli_config(*text);
}

}  // namespace openapi
