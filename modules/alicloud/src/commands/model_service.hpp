#pragma once
// What the model-service commands say that the model-service layer does
// not: the words that tell what to type next name this tool's flags and
// commands, so they are chosen here from the facts the layer returns.
#include <optional>
#include <string>

#include "core/util/fail.hpp"
#include "fleet/accounts.hpp"
#include "modelservice/hosts.hpp"

namespace commands {

// The line `accounts` shows in place of the accounts when none is declared.
inline constexpr const char* NO_ACCOUNTS_LINE =
    "(no accounts configured — `velmo alicloud accounts --example` shows the shape)\n";

// The --account value, else the file's default, else the only account; the
// failure names the way out.
Result<const fleet::Account*> choose_account(const fleet::AccountsConfig& config,
                                             const std::optional<std::string>& account_flag);

// Where one model-service request goes, after reading the accounts file and
// choosing the account.
Result<modelservice::RequestTarget> request_target(const std::optional<std::string>& account_flag,
                                                   const std::optional<std::string>& host_flag);

// A refused chat request: " — this model answers only with --stream" when
// the model answers only streamed requests, " — add --stream, or --thinking
// off" when its thinking must be off for a whole answer, then, when the host
// does not serve the model, that `models --host H` lists a host's models and
// which other hosts the account binds keys for; "" for other failures.
std::string chat_hint(const Fail& failure, const modelservice::RequestTarget& target);

// A failure as the command prints it: its message and the hint.
Fail with_chat_hint(Fail failure, const modelservice::RequestTarget& target);

}  // namespace commands
