#pragma once
// Standard output and standard error, unbuffered by design: a command's
// lines reach the pipe in the order they were produced.
#include <optional>
#include <string>
#include <string_view>

namespace sys {

// Called first in main: a standard stream that was closed is held open on
// /dev/null, so that no file the command opens can take its number and
// receive its output. A closed standard output still counts as one that
// cannot be written.
void guard_standard_streams();

void out(std::string_view text);
void err(std::string_view text);
bool stderr_is_terminal();

// "writing standard output: <system error text>" once a write to standard
// output has failed (the later ones are then skipped); nothing while every
// write has succeeded. Its own state, like errno: the one thing in the
// process that every command's output passes through.
std::optional<std::string> stdout_fault();

}  // namespace sys
