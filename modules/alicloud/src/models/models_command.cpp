#include "commands/commands.hpp"

namespace commands {

Result<> models(const Words&) { return error_fail("models: not built yet"); }

}  // namespace commands
