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

// Every secret a request of this process carried (a key, the AccessKey
// secret, a security token, a private key's lines, a value copied from the
// environment) is kept here once the request is made, and everything
// written below has each of them replaced by "[redacted]": a server that
// quotes a request back cannot make the tool print what it was sent.
// Secrets shorter than text::SHORTEST_SECRET characters are not looked for.
void keep_secret(std::string_view secret);

// Whole texts, written at once. What pieces held back stays back.
void out(std::string_view text);
void err(std::string_view text);

// Pieces of a text that arrives over time (a streamed answer): a secret
// split between two pieces is still found, so the end of a piece that could
// begin one waits for the next piece, or for end_pieces.
void out_piece(std::string_view piece);
void err_piece(std::string_view piece);
// Writes what the pieces held back.
void end_pieces();

bool stderr_is_terminal();

// "writing standard output: <system error text>" once a write to standard
// output has failed (the later ones are then skipped); nothing while every
// write has succeeded. Its own state, like errno: the one thing in the
// process that every command's output passes through.
std::optional<std::string> stdout_fault();

}  // namespace sys
