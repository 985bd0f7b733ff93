#include "commands/commands.hpp"

namespace commands {

Result<> chat(const Words&) { return error_fail("chat: not built yet"); }

}  // namespace commands
