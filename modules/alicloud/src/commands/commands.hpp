#pragma once
// Entry points of the commands. Each receives the words after its command
// word (for cdn: the sub-command word first) and prints its own results.
#include "cli/args.hpp"
#include "cli/fail.hpp"

namespace commands {

Result<> accounts(const Words& words);
Result<> status(const Words& words);
Result<> models(const Words& words);
Result<> chat(const Words& words);
Result<> call(const Words& words);
Result<> fc(const Words& words);
Result<> cdn(const Words& words);

}  // namespace commands
