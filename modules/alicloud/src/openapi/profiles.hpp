#pragma once
// The aliyun CLI's own configuration, ~/.aliyun/config.json, read only. It
// holds AccessKey secrets, so nothing here ever quotes the file's content:
// faults name a position, a profile name or a member name, never a value.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.hpp"
#include "core/util/expected.hpp"

namespace openapi {

struct AliyunProfile {
  std::optional<std::string> name;
  std::optional<std::string> mode;
  std::optional<std::string> region_id;
  std::optional<std::string> access_key_id;
  std::optional<std::string> access_key_secret;
};

struct AliyunCliConfig {
  std::optional<std::string> current;
  std::vector<AliyunProfile> profiles;
};

// The AccessKey pair of one profile, both trimmed and never empty. The
// secret serves only as the signing key. Temporary credentials add their
// security token, which is sent (signed) with every request.
struct Credentials {
  std::string access_key_id;
  std::string access_key_secret;
  std::optional<std::string> security_token;
};

// The typed reading for reports. Nothing, silently, when HOME is unset or
// the file is missing, unreadable, not UTF-8 or not exactly the expected
// shape.
std::optional<AliyunCliConfig> aliyun_cli_config();

// The same reading over text already in hand, for callers and tests that
// do their own input.
std::optional<AliyunCliConfig> parse_aliyun_cli_config(std::string_view text);

// One profile as the credential modes read it. Text members are trimmed of
// white space (region_id excepted); a member that is absent or of another type reads as empty.
// Numbers (expiry times, durations) may be written as JSON numbers or as
// decimal text; `sts_expiration` also as a UTC time text.
struct ProfileFields {
  std::string name;
  std::string mode;
  std::string region_id;
  std::string access_key_id;
  std::string access_key_secret;
  std::string sts_token;
  std::optional<std::int64_t> sts_expiration;  // seconds since 1970
  std::string sts_region;
  std::string sts_endpoint;
  std::string ram_role_name;
  std::string ram_role_arn;
  std::string ram_session_name;
  std::optional<std::int64_t> expired_seconds;
  std::string source_profile;
  std::string external_id;
  std::string policy;
  std::string oidc_provider_arn;
  std::string oidc_token_file;
  std::string process_command;
  std::string credentials_uri;
};

// Every profile of a configuration file, in file order (elements that are
// not objects with a text "name" are passed over), and its "current".
struct ProfileSet {
  std::optional<std::string> current;
  std::vector<ProfileFields> profiles;

  // The first profile of that name.
  const ProfileFields* find(std::string_view name) const;
  // The names, in file order, each once.
  std::vector<std::string> names() const;
};

// Faults: "parsing PATH: …", "PATH has no profiles".
Expected<ProfileSet, std::string> profile_set_in(const std::string& path, std::string_view text);

// "YYYY-MM-DDThh:mm:ssZ" (fractions of a second allowed) as seconds since
// 1970; nothing for any other text.
std::optional<std::int64_t> parse_utc_time(std::string_view text);

// HOME joined with ".aliyun/config.json"; nothing when HOME is unset.
std::optional<std::string> aliyun_config_path();

}  // namespace openapi
