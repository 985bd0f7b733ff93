#pragma once
// Function names as the service accepts them, checked before any request:
// a name the service would refuse is refused here with the rule, and a name
// that passes is always a single path segment of the request URL.
#include <optional>
#include <string>
#include <string_view>

namespace fc {

inline constexpr std::size_t MAX_FUNCTION_NAME = 64;

// Letters, digits, "_" and "-", not beginning with a digit or "-",
// 1 to MAX_FUNCTION_NAME characters (ASCII only).
bool is_function_name(std::string_view name);
std::string bad_function_name(std::string_view name);

// A log project and store as the log service names them: 3 to 63
// characters, lower-case letters, digits and "-" (a store also "_"),
// beginning and ending with a letter or digit. Nothing when `word` is
// PROJECT/LOGSTORE with both names valid; else what is wrong with it.
std::optional<std::string> log_target_fault(std::string_view word);

}  // namespace fc
