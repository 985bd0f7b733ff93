#include "commands/commands.hpp"

namespace commands {

Result<> fc(const Words&) { return error_fail("fc: not built yet"); }

}  // namespace commands
