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
  return print_listing(args, fc::requests::list_versions(args.positionals[0]), "versions", fc::MAX_VERSION_PAGES,
                       fc::version_listing);
}

}  // namespace commands
