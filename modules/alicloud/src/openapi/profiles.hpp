#pragma once
// The aliyun CLI's own configuration, ~/.aliyun/config.json, read only. It
// holds AccessKey secrets, so nothing here ever quotes the file's content:
// faults name a position, a profile name or a member name, never a value.
#include <optional>
#include <string>
#include <vector>

#include "json/json.hpp"
#include "util/expected.hpp"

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
// secret serves only as the signing key.
struct Credentials {
  std::string access_key_id;
  std::string access_key_secret;
};

// The typed reading for reports. Nothing, silently, when HOME is unset or
// the file is missing, unreadable, not UTF-8 or not exactly the expected
// shape.
std::optional<AliyunCliConfig> aliyun_cli_config();

// The AccessKey pair of `profile`, else of the file's "current", else of
// "default". The error text is the message to show.
Expected<Credentials, std::string> credentials_from_profile(const std::optional<std::string>& profile);

// The non-empty "region_id" of `profile`, else of the file's "current".
std::optional<std::string> profile_region(const std::optional<std::string>& profile);

// The same readings over text already in hand, for callers and tests that
// do their own input.
std::optional<AliyunCliConfig> parse_aliyun_cli_config(std::string_view text);
Expected<Credentials, std::string> credentials_in(const std::string& path, std::string_view text,
                                                  const std::optional<std::string>& profile);
std::optional<std::string> region_in(std::string_view text, const std::optional<std::string>& profile);

// HOME joined with ".aliyun/config.json"; nothing when HOME is unset.
std::optional<std::string> aliyun_config_path();

}  // namespace openapi
