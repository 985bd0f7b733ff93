#include "commands/commands.hpp"

namespace commands {

Result<> cdn(const Words&) { return error_fail("cdn: not built yet"); }

}  // namespace commands
