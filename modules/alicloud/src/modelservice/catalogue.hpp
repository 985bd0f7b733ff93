#pragma once
// The model service's public OpenAI-compatible endpoints, by name. Kept apart
// from the host choice so that the accounts file's reader can tell a declared
// host's name from a built-in one without depending on the rest.
#include <array>
#include <cstddef>
#include <string_view>

namespace modelservice {

// Built-in hosts come from this table; declared ones from the accounts file,
// whose base URL is the file's own (no override variable).
enum class Origin { BuiltIn, Declared };

struct Host {
  std::string_view name;
  std::string_view base_url;  // no trailing slash; see base_url() for use
  std::string_view note;
  Origin origin = Origin::BuiltIn;
};

// In preference order: the default host choice walks it front to back, so
// the first two keep their place and a file that binds only them picks the
// same host as before the others were added.
inline constexpr std::array<Host, 7> HOSTS = {{
    {"token-plan-ap-southeast-1", "https://token-plan.ap-southeast-1.maas.aliyuncs.com/compatible-mode/v1",
     "Asia token-plan; the plan models (qwen3.6+ per the fleet matrix)"},
    {"intl", "https://dashscope-intl.aliyuncs.com/compatible-mode/v1", "credits key; the long tail (turbo/coder/vl)"},
    {"token-plan-cn-beijing", "https://token-plan.cn-beijing.maas.aliyuncs.com/compatible-mode/v1",
     "Beijing token-plan; the plan models for mainland China keys"},
    {"cn-beijing", "https://dashscope.aliyuncs.com/compatible-mode/v1", "mainland China (Beijing) pay-as-you-go key"},
    {"us-east-1", "https://dashscope-us.aliyuncs.com/compatible-mode/v1", "US (Virginia) key"},
    {"cn-hongkong", "https://cn-hongkong.dashscope.aliyuncs.com/compatible-mode/v1", "China (Hong Kong) key"},
    {"coding-plan", "https://coding.dashscope.aliyuncs.com/v1", "coding plan key (sk-sp-…); the coding models"},
}};

// The hosts `status` shows whether the account binds them or not; the rest
// get a row only when bound.
inline constexpr std::size_t ALWAYS_SHOWN = 2;

// The names of HOSTS, in table order.
inline constexpr std::array<std::string_view, HOSTS.size()> HOST_NAMES = [] {
  std::array<std::string_view, HOSTS.size()> names{};
  for (std::size_t i = 0; i < HOSTS.size(); ++i) names[i] = HOSTS[i].name;
  return names;
}();

}  // namespace modelservice
