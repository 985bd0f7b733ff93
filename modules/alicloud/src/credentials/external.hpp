#pragma once
// External: a program of the user's prints the credentials. It is run
// directly, never through a shell, with the secrets command's rules: no
// standard input, capped output, exit status 0 required.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "credentials/resolved.hpp"
#include "openapi/profiles.hpp"

namespace credentials {

// What the program may print: one small JSON object.
inline constexpr std::size_t EXTERNAL_OUT_CAP = 64 * 1024;
inline constexpr std::size_t EXTERNAL_ERR_CAP = 64 * 1024;
// A program that hangs would hold the command for ever: past this it is
// killed, with every process it started (the secrets command has the same
// limit).
inline constexpr std::chrono::seconds EXTERNAL_TIME_LIMIT{60};

// process_command split into words the way a POSIX shell splits one simple
// command, without expansions: blanks separate words; single quotes keep
// everything up to the next single quote; double quotes keep everything but
// a backslash before " \ $ ` or a line break; an unquoted backslash keeps the
// next character. "" and '' make an empty word. An unterminated quote, a
// trailing backslash, no words or an empty first word is a fault.
Expected<std::vector<std::string>, std::string> split_command(std::string_view command);

// The program's standard output: exactly one JSON object whose "mode" is
// "AK" (access_key_id, access_key_secret) or "StsToken" (and sts_token). The
// fault never quotes the output.
Expected<Resolved, std::string> from_process_output(std::string_view out);

// The program named by the first word: a path when it holds "/", else found
// on PATH.
Expected<std::string, std::string> find_program(const std::string& name);

// Runs the profile's process_command and reads its output.
Expected<Resolved, std::string> from_process(const openapi::ProfileFields& profile);

}  // namespace credentials
