#pragma once
// Entry points of the commands, the handlers of the command table. Each
// receives its words already parsed against the flags it takes, with as
// many positionals as its usage line names (the table's counts), and prints
// its own results.
#include "cli/parse.hpp"
#include "core/util/fail.hpp"

namespace commands {

Result<> accounts(const cli::Parsed& args);
Result<> status(const cli::Parsed& args);
Result<> models(const cli::Parsed& args);
Result<> chat(const cli::Parsed& args);
Result<> call(const cli::Parsed& args);
Result<> fc_list(const cli::Parsed& args);
Result<> fc_url(const cli::Parsed& args);
Result<> fc_create(const cli::Parsed& args);
Result<> fc_update(const cli::Parsed& args);
Result<> fc_info(const cli::Parsed& args);
Result<> fc_delete(const cli::Parsed& args);
Result<> fc_deploy(const cli::Parsed& args);
Result<> fc_invoke(const cli::Parsed& args);
Result<> fc_publish(const cli::Parsed& args);
Result<> fc_versions(const cli::Parsed& args);
Result<> fc_alias(const cli::Parsed& args);
Result<> fc_aliases(const cli::Parsed& args);
Result<> fc_logs(const cli::Parsed& args);
Result<> cdn_cert(const cli::Parsed& args);
Result<> cdn_redirect(const cli::Parsed& args);
Result<> cdn_refresh(const cli::Parsed& args);
Result<> cdn_preload(const cli::Parsed& args);

}  // namespace commands
