#pragma once
// The process-wide diagnostic logger: one line per record on standard error,
// "[LEVEL target] message". The HTTPS and TLS layers emit the debug records;
// `accounts` and `status` warn about what the accounts file holds that they
// read past.
#include <optional>
#include <string>
#include <string_view>

namespace logging {

enum class Level { Off, Error, Warn, Info, Debug, Trace };

// The whole value, ASCII case ignored, no trimming.
std::optional<Level> parse_level(std::string_view value);

// The first variable that is set (and valid UTF-8) decides; an unparsable
// value gives warn without consulting the second.
Level choose_level(const char* own_variable, const char* fallback_variable);

// Reads VELMO_ALICLOUD_LOG, falling back to SPDLOG_LEVEL.
Level level_from_environment();

void set_max_level(Level level);
bool enabled(Level level);

std::string format_record(Level level, std::string_view target, std::string_view message);

void log(Level level, std::string_view target, std::string_view message);

}  // namespace logging
