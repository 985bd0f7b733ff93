#include "fc/environment.hpp"

#include "core/sys/io.hpp"
#include "core/text/text.hpp"
#include "core/util/utf8.hpp"

namespace fc {

Result<EnvMap> environment_map(const std::vector<std::string>& assignments, const std::vector<std::string>& copied,
                               const EnvLookup& lookup) {
  EnvMap map;
  auto put = [&](std::string key, std::string value) {
    for (auto& entry : map) {
      if (entry.first == key) {
        entry.second = std::move(value);
        return;
      }
    }
    map.emplace_back(std::move(key), std::move(value));
  };
  for (const auto& word : assignments) {
    auto eq = word.find('=');
    if (eq == std::string::npos) return usage_fail("--env wants K=V, got " + text::quoted(word));
    put(word.substr(0, eq), word.substr(eq + 1));
  }
  for (const auto& name : copied) {
    auto value = lookup(name);
    if (!value || !util::utf8::is_valid(*value)) {
      return error_fail("--env-from " + text::quoted(name) + ": not set in this environment");
    }
    // Set but empty is a different slip from a name never exported.
    if (value->empty()) return error_fail("--env-from " + text::quoted(name) + ": is empty in this environment");
    if (util::utf8::trim(*value).empty()) {
      return error_fail("--env-from " + text::quoted(name) + ": holds only white space in this environment");
    }
    // A server that quotes the request back must not show it.
    sys::keep_secret(*value);
    put(name, std::move(*value));
  }
  return map;
}

}  // namespace fc
