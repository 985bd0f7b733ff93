#pragma once
#include "cli/parse.hpp"
#include "core/util/fail.hpp"

namespace cli {

// Looks at the first word only and hands the rest to one command.
Result<> run(const Words& args);

}  // namespace cli
