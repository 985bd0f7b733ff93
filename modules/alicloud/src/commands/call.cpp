#include "commands/commands.hpp"

namespace commands {

Result<> call(const Words&) { return error_fail("call: not built yet"); }

}  // namespace commands
