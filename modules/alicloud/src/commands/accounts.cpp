#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/findings.hpp"
#include "commands/model_service.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "core/util/utf8.hpp"
#include "fleet/parallel_lookups.hpp"
#include "modelservice/account_report.hpp"
#include "modelservice/hosts.hpp"

namespace commands {

namespace flags = cli::flags;

Result<> accounts(const cli::Parsed& args) {
  bool as_json = json_form(args, flags::JSON);
  TRY_ASSIGN(auto file, fleet::load_accounts(modelservice::HOST_NAMES));
  report_findings(file.findings);
  const fleet::AccountsConfig& config = file.config;
  TRY_ASSIGN(auto path, fleet::config_path());
  // The path is shown as text even when HOME is not UTF-8.
  std::string shown = util::utf8::lossy(path);
  auto cli_config = openapi::aliyun_cli_config();
  // Accounts may share a key name; each is looked up once, and every
  // binding at once before the report reads them in order.
  auto lookups = fleet::shared_lookups(fleet::system_lookups());
  std::vector<const fleet::KeyBinding*> bindings;
  for (const auto& account : config.accounts) {
    for (const auto& binding : account.keys) bindings.push_back(&binding);
  }
  fleet::resolve_all(bindings, lookups);
  if (as_json) {
    TRY_ASSIGN(const std::string printed,
               json_output(args, modelservice::accounts_json(config, cli_config, shown, lookups), Layout::Compact));
    sys::out(printed);
  } else {
    sys::out(modelservice::accounts_text(config, cli_config, shown, lookups, NO_ACCOUNTS_LINE));
  }
  return {};
}

}  // namespace commands
