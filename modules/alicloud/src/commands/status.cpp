#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/findings.hpp"
#include "commands/model_service.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "fleet/parallel_lookups.hpp"
#include "modelservice/account_report.hpp"
#include "modelservice/status_report.hpp"

namespace commands {

namespace flags = cli::flags;

namespace {

// The report is the same either way; --check only makes a key that does not
// work fail the run, for scripts that gate on it.
Result<> checked(const cli::Parsed& args, const std::vector<modelservice::StatusRow>& rows) {
  if (!args.on(flags::CHECK)) return {};
  const auto hosts = modelservice::failing_hosts(rows);
  if (hosts.empty()) return {};
  std::string named;
  for (const auto& host : hosts) named += (named.empty() ? "" : ", ") + host;
  return error_fail("--check: the key bound for " + named + " did not resolve or did not pass its probe");
}

}  // namespace

Result<> status(const cli::Parsed& args) {
  bool as_json = json_form(args, flags::JSON);
  TRY_ASSIGN(auto file, fleet::load_accounts(modelservice::HOST_NAMES));
  report_findings(file.findings);
  const fleet::AccountsConfig& config = file.config;
  TRY_ASSIGN(const fleet::Account* account, choose_account(config, args.value(flags::ACCOUNT)));
  const auto table = modelservice::host_table(config);
  TRY(modelservice::check_base_urls(table));
  auto cli_config = openapi::aliyun_cli_config();
  // The JSON report describes every binding, the probes use some of them:
  // each key is resolved once for both, and all of them at once.
  auto lookups = fleet::shared_lookups(fleet::system_lookups());
  if (as_json) {
    std::vector<const fleet::KeyBinding*> bindings;
    for (const auto& binding : account->keys) bindings.push_back(&binding);
    fleet::resolve_all(bindings, lookups);
  }
  auto rows = modelservice::status_rows(*account, lookups, table);

  if (as_json) {
    auto account_object = modelservice::account_json(*account, cli_config, lookups);
    TRY_ASSIGN(const std::string printed,
               json_output(args, modelservice::status_json(std::move(account_object), rows), Layout::Compact));
    sys::out(printed);
    return checked(args, rows);
  }
  sys::out(modelservice::status_text(*account, rows));
  if (modelservice::any_key(rows)) return checked(args, rows);
  sys::out("(no keys resolve for this account — bind one; see `accounts --example`)\n");
  return error_fail("no usable credential");
}

}  // namespace commands
