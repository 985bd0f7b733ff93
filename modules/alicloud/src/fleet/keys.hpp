#pragma once
// Key resolution: a binding names where a key can be found (an environment
// variable, then secrets-command names); the key text itself is used only as
// a bearer token and never shown, logged or put on a command line.
#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/sys/process.hpp"
#include "core/util/fail.hpp"
#include "fleet/accounts.hpp"

namespace fleet {

struct ResolvedKey {
  std::string key;     // never empty, white space trimmed
  std::string source;  // "env:NAME" or "secrets:NAME"
};

// A lookup gives a non-empty trimmed value, or why there is none in the
// words a user acts on ("$NAME is not set", "secrets:NAME: the secrets
// command exited with status 1"). The why never quotes what a secrets
// command printed: that may be the secret.
using Looked = Expected<std::string, std::string>;
using Lookup = std::function<Looked(const std::string& name)>;

struct KeyLookups {
  Lookup env;
  Lookup secrets;
};

// A binding's key, or why none of its sources gave one: the why of each
// source tried, in order, joined by "; ".
using KeyAnswer = Expected<ResolvedKey, std::string>;

// The environment variable first, then each secrets name in order.
KeyAnswer resolve_key(const KeyBinding& binding, const Lookup& env_lookup, const Lookup& secrets_cli);
KeyAnswer resolve_key(const KeyBinding& binding, const KeyLookups& lookups);
KeyAnswer resolve_key(const KeyBinding& binding);

// The variable, when set, valid UTF-8 and not blank once trimmed.
Looked env_lookup(const std::string& name);

// What the secrets command may print. A key is a short line; past either cap
// the command is stopped and yields nothing, so a runaway child can neither
// exhaust memory nor run on forever.
inline constexpr std::size_t SECRETS_OUT_CAP = 4 * 1024 * 1024;
inline constexpr std::size_t SECRETS_ERR_CAP = 4 * 1024 * 1024;
// A command that hangs would hold every command that needs a key: past this
// it is killed, with whatever it started, as an External credential program
// is.
inline constexpr std::chrono::seconds SECRETS_TIME_LIMIT{60};

// `$HOME/.local/bin/secrets get NAME`: exit status 0 required, standard
// error discarded, standard output decoded lossily and trimmed. The child's
// exit ends the wait, even when something it started keeps its pipes open.
Looked secrets_cli(const std::string& name);

// The lookups of the running process.
KeyLookups system_lookups();

// What secrets_cli makes of a finished child: the pure part, for tests.
std::optional<std::string> secrets_value(bool exited_zero, std::string_view out);

// Why a finished secrets command gave no key (the pure part, for tests):
// "secrets:NAME: " and what went wrong, never what it printed.
std::string secrets_why(const std::string& name, const sys::ProcessOutcome& outcome);

}  // namespace fleet
