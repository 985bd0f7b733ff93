#include "commands/commands.hpp"

namespace commands {

Result<> status(const Words&) { return error_fail("status: not built yet"); }

}  // namespace commands
