#pragma once
// Standard output and standard error, unbuffered by design: a command's
// lines reach the pipe in the order they were produced.
#include <string_view>

namespace sys {

void out(std::string_view text);
void err(std::string_view text);
bool stderr_is_terminal();

}  // namespace sys
