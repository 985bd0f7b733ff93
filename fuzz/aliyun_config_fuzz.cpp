// The aliyun CLI configuration over arbitrary bytes, in both readings: the
// strict typed one behind the reports and the plan the control plane starts
// from (profile, region and every check of the profile's fields). Where the
// typed reading accepts the text, the plan must pick the same profile with
// the same mode and region; no fault may carry an AccessKey secret.
#include <vector>

#include "core/json/json.hpp"
#include "core/util/utf8.hpp"
#include "credentials/plan.hpp"
#include "fuzz.hpp"
#include "openapi/profiles.hpp"

namespace {

const std::string PATH = "/home/fuzz/.aliyun/config.json";

const openapi::AliyunProfile* first_named(const openapi::AliyunCliConfig& config, const std::string& name) {
  for (const auto& profile : config.profiles) {
    if (profile.name == name) return &profile;
  }
  return nullptr;
}

// The same configuration with every secret-bearing member that counts (not
// blank) replaced by another value.
std::string with_other_secrets(json::Value root) {
  if (root.is_object() && root.contains("profiles") && root["profiles"].is_array()) {
    for (auto& profile : root["profiles"]) {
      if (!profile.is_object()) continue;
      for (const char* name : {"access_key_secret", "sts_token"}) {
        auto secret = profile.find(name);
        if (secret == profile.end() || !secret->is_string()) continue;
        if (util::utf8::trim(secret->get_ref<const std::string&>()).empty()) continue;
        *secret = "other-secret";
      }
    }
  }
  return json::compact(root);
}

// No variable is set: the file alone decides.
std::optional<std::string> no_variable(const char*) { return std::nullopt; }

Result<credentials::Plan> plan_of(const std::optional<std::string>& profile, const std::string& text) {
  credentials::Asked asked;
  asked.profile = profile;
  asked.profile_origin = "--profile";
  return credentials::plan_over(asked, no_variable, PATH, text);
}

void check_plan(const std::optional<std::string>& profile, const std::optional<openapi::AliyunCliConfig>& typed,
                const std::optional<json::Value>& generic, const std::string& input) {
  auto plan = plan_of(profile, input);
  if (!plan) {
    const std::string& message = plan.error().message;
    FUZZ_REQUIRE(util::utf8::is_valid(message));
    // A fault never depends on a secret, so it cannot show one.
    if (generic) {
      auto other = plan_of(profile, with_other_secrets(*generic));
      FUZZ_REQUIRE(!other.has_value());
      FUZZ_REQUIRE(other.error().message == message);
      FUZZ_REQUIRE(other.error().kind == plan.error().kind);
    }
  } else {
    // Only the file was there to choose from, and a region was found in it.
    FUZZ_REQUIRE(!plan->profile.empty());
    FUZZ_REQUIRE(!plan->environment.has_value());
    FUZZ_REQUIRE(plan->profiles.find(plan->profile) != nullptr);
    FUZZ_REQUIRE(plan->region_origin == "the aliyun profile's region_id");
  }
  if (!typed || !plan) return;

  // The typed reading accepted the text: the plan's choice agrees with it.
  const std::string name = profile.value_or(typed->current.value_or("default"));
  FUZZ_REQUIRE(plan->profile == name);
  const openapi::AliyunProfile* chosen = first_named(*typed, name);
  FUZZ_REQUIRE(chosen != nullptr);
  FUZZ_REQUIRE(plan->mode == util::utf8::trim(chosen->mode.value_or("")));
  FUZZ_REQUIRE(chosen->region_id && plan->region == *chosen->region_id);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(fuzz::text(data, size));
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
  for (const auto& profile : profiles) check_plan(profile, typed, generic, input);
  return 0;
}
