#include "commands/model_service.hpp"

#include <string_view>

#include "core/text/text.hpp"
#include "fleet/keys.hpp"

namespace commands {

Result<const fleet::Account*> choose_account(const fleet::AccountsConfig& config,
                                             const std::optional<std::string>& account_flag) {
  auto chosen = modelservice::select_account(config, account_flag);
  if (chosen) return *chosen;
  const modelservice::NoAccount& none = chosen.error();
  switch (none.why) {
    case modelservice::NoAccount::Why::NotDeclared:
      return usage_fail("no account " + text::quoted(none.name) + " — see `velmo alicloud accounts`");
    case modelservice::NoAccount::Why::DefaultNotDeclared:
      return error_fail("default account " + text::quoted(none.name) + " is not declared");
    case modelservice::NoAccount::Why::NoneConfigured:
      return usage_fail("no accounts configured — see `velmo alicloud accounts --example`");
    case modelservice::NoAccount::Why::Several: break;
  }
  std::string names;
  for (const auto& name : none.names) names += (names.empty() ? "" : ", ") + name;
  return usage_fail("several accounts configured — pick one with --account: " + names);
}

Result<modelservice::RequestTarget> request_target(const std::optional<std::string>& account_flag,
                                                   const std::optional<std::string>& host_flag) {
  TRY_ASSIGN(auto config, fleet::load_config(modelservice::HOST_NAMES));
  TRY_ASSIGN(const fleet::Account* account, choose_account(config, account_flag));
  return modelservice::account_target(*account, host_flag, fleet::system_lookups(), modelservice::host_table(config));
}

namespace {

bool says(const std::string& message, std::string_view words) { return message.find(words) != std::string::npos; }

std::string stream_hint(const HttpFailure& http) {
  if (http.status != 400) return "";
  // The service gives both refusals one generic code; only its message (in
  // English, or in Chinese for the thinking rule) tells them apart.
  if (says(http.message, "only support stream mode")) return " \xE2\x80\x94 this model answers only with --stream";
  if (says(http.message, "enable_thinking must be set to false for non-streaming calls") ||
      says(http.message,
           "enable_thinking\xE5\xBF\x85\xE9\xA1\xBB\xE8\xAE\xBE\xE7\xBD\xAE\xE4\xB8\xBA"
           "false")) {
    return " \xE2\x80\x94 add --stream, or --thinking off";
  }
  return "";
}

std::string model_hint(const HttpFailure& http, const modelservice::RequestTarget& target) {
  if (http.code != "model_not_found") return "";
  const std::string host = text::terminal_safe(target.host);
  if (target.other_hosts.empty()) return " \xE2\x80\x94 `models --host " + host + "` lists the models of host " + host;
  std::string others;
  for (const auto& name : target.other_hosts) others += (others.empty() ? "" : ", ") + text::terminal_safe(name);
  return " \xE2\x80\x94 `models --host H` lists a host's models; account " + text::quoted(target.account) +
         " also binds " + others;
}

}  // namespace

std::string chat_hint(const Fail& failure, const modelservice::RequestTarget& target) {
  if (!failure.http) return "";
  return stream_hint(*failure.http) + model_hint(*failure.http, target);
}

Fail with_chat_hint(Fail failure, const modelservice::RequestTarget& target) {
  failure.message += chat_hint(failure, target);
  return failure;
}

}  // namespace commands
