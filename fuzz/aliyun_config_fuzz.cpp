// The aliyun CLI configuration over arbitrary bytes, in both readings: the
// strict typed one behind the reports and the lenient one behind the
// control plane's credentials and region. Where the typed reading accepts
// the text, the lenient one must pick the same profile and the same values;
// no error text may carry an AccessKey secret.
#include <vector>

#include "fuzz.hpp"
#include "json/json.hpp"
#include "openapi/profiles.hpp"
#include "core/util/utf8.hpp"

namespace {

const std::string PATH = "/home/fuzz/.aliyun/config.json";

const openapi::AliyunProfile* first_named(const openapi::AliyunCliConfig& config, const std::string& name) {
  for (const auto& profile : config.profiles) {
    if (profile.name == name) return &profile;
  }
  return nullptr;
}

std::string trimmed(const std::optional<std::string>& s) { return s ? std::string(util::utf8::trim(*s)) : std::string(); }

// The same configuration with every AccessKey secret that counts (not blank)
// replaced by another one.
std::string with_other_secrets(json::Value root) {
  if (root.is_object() && root.contains("profiles") && root["profiles"].is_array()) {
    for (auto& profile : root["profiles"]) {
      if (!profile.is_object()) continue;
      auto secret = profile.find("access_key_secret");
      if (secret == profile.end() || !secret->is_string()) continue;
      if (util::utf8::trim(secret->get_ref<const std::string&>()).empty()) continue;
      *secret = "other-secret";
    }
  }
  return json::compact(root);
}

void check_credentials(const std::optional<std::string>& profile, const std::optional<openapi::AliyunCliConfig>& typed,
                       const std::optional<json::Value>& generic, std::string_view input) {
  auto credentials = openapi::credentials_in(PATH, input, profile);
  if (credentials) {
    FUZZ_REQUIRE(!credentials->access_key_id.empty());
    FUZZ_REQUIRE(!credentials->access_key_secret.empty());
    FUZZ_REQUIRE(util::utf8::trim(credentials->access_key_id) == credentials->access_key_id);
    FUZZ_REQUIRE(util::utf8::trim(credentials->access_key_secret) == credentials->access_key_secret);
  } else {
    const std::string& message = credentials.error();
    FUZZ_REQUIRE(util::utf8::is_valid(message));
    // A message never depends on a secret, so it cannot show one.
    if (generic) {
      auto other = openapi::credentials_in(PATH, with_other_secrets(*generic), profile);
      FUZZ_REQUIRE(!other.has_value());
      FUZZ_REQUIRE(other.error() == message);
    }
  }
  if (!typed) return;

  // The typed reading accepted the text: work out the expected outcome
  // from it and compare.
  std::string name = profile.value_or(typed->current.value_or("default"));
  const openapi::AliyunProfile* chosen = first_named(*typed, name);
  bool has_profiles = generic && generic->contains("profiles") && (*generic)["profiles"].is_array();
  bool usable = has_profiles && chosen && chosen->mode == std::string("AK") &&
                !trimmed(chosen->access_key_id).empty() && !trimmed(chosen->access_key_secret).empty();
  FUZZ_REQUIRE(credentials.has_value() == usable);
  if (usable) {
    FUZZ_REQUIRE(credentials->access_key_id == trimmed(chosen->access_key_id));
    FUZZ_REQUIRE(credentials->access_key_secret == trimmed(chosen->access_key_secret));
  }
}

void check_region(const std::optional<std::string>& profile, const std::optional<openapi::AliyunCliConfig>& typed,
                  std::string_view input) {
  auto region = openapi::region_in(input, profile);
  if (region) FUZZ_REQUIRE(!region->empty());
  if (!typed) return;
  std::optional<std::string> expected;
  const std::optional<std::string> name = profile ? profile : typed->current;
  if (name) {
    if (const openapi::AliyunProfile* chosen = first_named(*typed, *name)) {
      if (chosen->region_id && !chosen->region_id->empty()) expected = chosen->region_id;
    }
  }
  FUZZ_REQUIRE(region == expected);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input = fuzz::text(data, size);
  const auto typed = openapi::parse_aliyun_cli_config(input);
  std::optional<json::Value> generic;
  if (auto parsed = json::parse(input)) generic = std::move(*parsed);
  if (typed) FUZZ_REQUIRE(generic.has_value());

  std::vector<std::optional<std::string>> profiles = {std::nullopt, std::string("default"), std::string()};
  if (typed) {
    for (std::size_t i = 0; i < typed->profiles.size() && i < 3; ++i) {
      if (typed->profiles[i].name) profiles.push_back(typed->profiles[i].name);
    }
  }
  for (const auto& profile : profiles) {
    check_credentials(profile, typed, generic, input);
    check_region(profile, typed, input);
  }
  return 0;
}
