// `fc versions`: the versions a function has published.
#include "cli/flags.hpp"
#include "commands/commands.hpp"
#include "commands/fc.hpp"
#include "commands/fc_releases.hpp"
#include "commands/printed_json.hpp"
#include "core/sys/io.hpp"
#include "fc/names.hpp"
#include "fc/releases.hpp"
#include "fc/requests.hpp"

namespace commands {

namespace flags = cli::flags;

// Printed once the last page has arrived, as `fc list` does: a listing cut
// short by a failing page is never taken for the whole.
Result<> fc_versions(const cli::Parsed& args) {
  const std::string& name = args.positionals[0];
  if (!fc::is_function_name(name)) return usage_fail(fc::bad_function_name(name));
  TRY_ASSIGN(const auto target, fc_target(args));
  TRY_ASSIGN(auto versions,
             listed_items(target, name, fc::requests::list_versions(name), "versions", fc::MAX_VERSION_PAGES));
  if (json_form(args, flags::JSON)) {
    json::Value out = json::Value::object();
    out["versions"] = std::move(versions);
    TRY_ASSIGN(const std::string printed, json_output(args, out, Layout::Compact));
    sys::out(printed);
  } else {
    sys::out(fc::version_listing(versions));
  }
  return {};
}

}  // namespace commands
