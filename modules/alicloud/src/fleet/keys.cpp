/*
 * Turns a key binding into a key by trying its sources in order: the environment variable, then
 * each secrets name run through a child `$HOME/.local/bin/secrets get NAME`. Each source is a
 * Lookup returning a value or a reason. resolve_key stops at the first value and otherwise joins
 * the reasons. env_lookup and secrets_value both pass text through non_blank, so a key is never
 * empty or padded. secrets_why turns a failed child's outcome into a reason without using its
 * output.
 */
#include "fleet/keys.hpp"

#include <cerrno>

#include "core/util/os_error.hpp"

#include "core/sys/env.hpp"
#include "core/sys/process.hpp"
#include "core/util/utf8.hpp"

namespace fleet {

namespace {
std::optional<std::string> non_blank(std::string_view text) {
  auto trimmed = util::utf8::trim(text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}
}  // namespace

// Every failed source adds its reason, and the first success returns at once, so later sources are
// never asked. Example: env E unset, secrets "a" failing, "b" failing gives "no E; no a; no b"
// with the test's fake store.
KeyAnswer resolve_key(const KeyBinding& binding, const Lookup& env_lookup, const Lookup& secrets_cli) {
  std::string why;
  // The separator goes only between reasons, so a single reason carries no leading "; ".
  auto tried = [&why](std::string reason) {
    if (!why.empty()) why += "; ";
    why += reason;
  };
  if (binding.env) {
    auto value = env_lookup(*binding.env);
    if (value) return ResolvedKey{std::move(*value), "env:" + *binding.env};
    tried(std::move(value).error());
  }
  for (const auto& name : binding.secrets) {
    auto value = secrets_cli(name);
    if (value) return ResolvedKey{std::move(*value), "secrets:" + name};
    tried(std::move(value).error());
  }
  // why is still empty here when the binding named no env variable and no secrets names.
  if (why.empty()) why = "the binding names no source";
  return unexpected(std::move(why));
}

KeyAnswer resolve_key(const KeyBinding& binding, const KeyLookups& lookups) {
  return resolve_key(binding, lookups.env, lookups.secrets);
}

// Uses the process's own lookups: the real environment and the real secrets command.
KeyAnswer resolve_key(const KeyBinding& binding) { return resolve_key(binding, system_lookups()); }

Looked env_lookup(const std::string& name) {
  // No variable name holds "=" or NUL: getenv would match a different
  // variable (or the tail of one's value) instead.
  if (name.empty() || name.find_first_of(std::string_view("=\0", 2)) != std::string::npos) {
    // The name goes through lossy decoding, since a refused name may hold any bytes. An embedded
    // NUL survives into the message.
    return unexpected("$" + util::utf8::lossy(name) + " is not a variable name");
  }
  // Checked before decoding, so an unset variable reads "not set" rather than "not valid UTF-8".
  if (!sys::env_raw(name.c_str())) return unexpected("$" + name + " is not set");
  auto value = sys::env_text(name.c_str());
  if (!value) return unexpected("$" + name + " is not valid UTF-8");
  auto key = non_blank(*value);
  // A variable set to "  \t\n" counts as empty, not as a key.
  if (!key) return unexpected("$" + name + " is empty");
  return std::move(*key);
}

// A nonzero exit discards the output even when it looks like a key. Invalid bytes become U+FFFD
// rather than causing a refusal.
std::optional<std::string> secrets_value(bool exited_zero, std::string_view out) {
  if (!exited_zero) return std::nullopt;
  return non_blank(util::utf8::lossy(out));
}

std::string secrets_why(const std::string& name, const sys::ProcessOutcome& outcome) {
  std::string why = "secrets:" + name + ": the secrets command ";
  switch (outcome.end) {
    case sys::ProcessOutcome::End::Exited:
      if (outcome.code != 0) return why + "exited with status " + std::to_string(outcome.code);
      // A zero exit reaches here only when the output was blank after trimming.
      return why + "printed nothing";
    case sys::ProcessOutcome::End::Signaled: return why + "was ended by signal " + std::to_string(outcome.code);
    case sys::ProcessOutcome::End::TooMuchOutput:
      // Computed from the cap: 4*1024*1024 / (1024*1024) gives "4 MiB".
      return why + "printed more than " + std::to_string(SECRETS_OUT_CAP / (1024 * 1024)) + " MiB";
    case sys::ProcessOutcome::End::TimedOut:
      return why + "was still running after " + std::to_string(SECRETS_TIME_LIMIT.count()) + " s and was killed";
  }
  // Reached only for an End value outside the cases above.
  return why + "failed";
}

Looked secrets_cli(const std::string& name) {
  const std::string label = "secrets:" + util::utf8::lossy(name) + ": ";
  auto home = sys::env_text("HOME");
  // HOME is checked before the name, so a missing HOME is reported even for a name that would be
  // refused.
  if (!home) return unexpected(label + "$HOME is not set, so the secrets command cannot be found");
  // A NUL would cut the argument short and ask for a different secret.
  if (name.find('\0') != std::string::npos) return unexpected(label + "the name holds a NUL");
  // A leading "-" would reach the command as an option ("--dump-all"), not
  // as the name of a secret.
  if (name.starts_with("-")) return unexpected(label + "a name beginning with \"-\" is refused");
  // Plain text concatenation: a HOME ending in "/" gives "//", which is fine.
  std::string program = *home + "/.local/bin/secrets";
  // argv[0] is the full program path, so the script sees "get" as $1 and the name as $2, passed as
  // one argument with no shell splitting.
  auto outcome =
      sys::run_process(program, {program, "get", name}, {SECRETS_OUT_CAP, SECRETS_ERR_CAP}, SECRETS_TIME_LIMIT);
  // This branch covers only a child that never started; a started child that fails is handled
  // below through secrets_why.
  if (!outcome) {
    // posix_spawn reports a failed exec with its errno.
    if (outcome.error() == util::os_error(EACCES)) return unexpected(label + "the secrets command is not executable");
    if (outcome.error() == util::os_error(ENOENT)) return unexpected(label + "the secrets command is not installed");
    return unexpected(label + "the secrets command could not start: " + outcome.error());
  }
  // A signal or a timeout never counts as success, whatever `code` holds.
  bool exited_zero = outcome->end == sys::ProcessOutcome::End::Exited && outcome->code == 0;
  if (auto value = secrets_value(exited_zero, outcome->out)) return std::move(*value);
  return unexpected(secrets_why(util::utf8::lossy(name), *outcome));
}

KeyLookups system_lookups() { return {env_lookup, secrets_cli}; }

}  // namespace fleet
