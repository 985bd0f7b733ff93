#include "credentials/environment.hpp"

#include <utility>

#include "core/sys/env.hpp"
#include "core/util/utf8.hpp"

namespace credentials {

std::optional<openapi::Credentials> environment_credentials(const Lookup& lookup) {
  auto id = lookup(ACCESS_KEY_ID_VARIABLE);
  auto secret = lookup(ACCESS_KEY_SECRET_VARIABLE);
  if (!id || !secret) return std::nullopt;
  return openapi::Credentials{std::move(*id), std::move(*secret), lookup(SECURITY_TOKEN_VARIABLE)};
}

std::optional<std::string> env_lookup(const char* name) {
  auto value = sys::env_text(name);
  if (!value) return std::nullopt;
  std::string trimmed(util::utf8::trim(*value));
  if (trimmed.empty()) return std::nullopt;
  return trimmed;
}

}  // namespace credentials
