#include "fleet/keys.hpp"

#include "sys/env.hpp"
#include "sys/process.hpp"
#include "core/util/utf8.hpp"

namespace fleet {

namespace {
std::optional<std::string> non_blank(std::string_view text) {
  auto trimmed = util::utf8::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}
}  // namespace

std::optional<ResolvedKey> resolve_key(const KeyBinding& binding, const Lookup& env_lookup, const Lookup& secrets_cli) {
  if (binding.env) {
    if (auto value = env_lookup(*binding.env)) return ResolvedKey{std::move(*value), "env:" + *binding.env};
  }
  for (const auto& name : binding.secrets) {
    if (auto value = secrets_cli(name)) return ResolvedKey{std::move(*value), "secrets:" + name};
  }
  return std::nullopt;
}

std::optional<ResolvedKey> resolve_key(const KeyBinding& binding, const KeyLookups& lookups) {
  return resolve_key(binding, lookups.env, lookups.secrets);
}

std::optional<ResolvedKey> resolve_key(const KeyBinding& binding) { return resolve_key(binding, system_lookups()); }

std::optional<std::string> env_lookup(const std::string& name) {
  // No variable name holds "=" or NUL: getenv would match a different
  // variable (or the tail of one's value) instead.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) return std::nullopt;
  auto value = sys::env_text(name.c_str());
  if (!value) return std::nullopt;
  return non_blank(*value);
}

std::optional<std::string> secrets_value(bool exited_zero, std::string_view out) {
  if (!exited_zero) return std::nullopt;
  return non_blank(util::utf8::lossy(out));
}

std::optional<std::string> secrets_cli(const std::string& name) {
  auto home = sys::env_text("HOME");
  if (!home) return std::nullopt;
  // A NUL would cut the argument short and ask for a different secret.
  if (name.find('\0') != std::string::npos) return std::nullopt;
  // A leading "-" would reach the command as an option ("--dump-all"), not
  // as the name of a secret.
  if (name.starts_with("-")) return std::nullopt;
  // Plain text concatenation: a HOME ending in "/" gives "//", which is fine.
  std::string program = *home + "/.local/bin/secrets";
  auto outcome = sys::run_process(program, {program, "get", name}, {SECRETS_OUT_CAP, SECRETS_ERR_CAP});
  if (!outcome) return std::nullopt;
  bool exited_zero = outcome->end == sys::ProcessOutcome::End::Exited && outcome->code == 0;
  return secrets_value(exited_zero, outcome->out);
}

KeyLookups system_lookups() { return {env_lookup, secrets_cli}; }

}  // namespace fleet
