#include "commands/commands.hpp"

namespace commands {

Result<> accounts(const Words&) { return error_fail("accounts: not built yet"); }

}  // namespace commands
